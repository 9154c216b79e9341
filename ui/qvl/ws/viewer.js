// The document viewer: the preview of one document in the viewer pane, with its details, and
// the actions on it (open, download, sheet downloads, edit a note, delete, save a research
// document into My Veltrada). Loaded through the page's data-viewer.js.
import { h, icon, clear } from "./dom.js";
import { getJSON, postJSON, documentUrl } from "./api.js";
import { bytes, day, formatName, stem, extension } from "./format.js";
import { toast } from "./feedback.js";
import * as kinds from "./viewer_kinds.js";
import * as ws from "./workspace.js";
import { deleteDocument } from "./removal.js";
import { NoteEditor } from "./note_editor.js";

let shown = null;      // {id, record} of the document on show
let request = null;    // AbortController of the preview being fetched
let editor = null;     // the note editor, while one is open
let serial = 0;

function pane(where) {
  return where || document.getElementById("viewer");
}

// The fullest record known for a document: the list's, the library's, or what was given.
function recordOf(doc) {
  const id = doc.document_id || doc.id;
  const known = ws.state.byId.get(id) || ws.state.research.get(id);
  const record = { ...(known || {}), ...doc, document_id: id };
  if (!record.name) record.name = (known && known.name) || record.filename || id;
  return record;
}

function isResearch(id) {
  return !String(id).startsWith("loc_");
}

// Closes the editor first (saving what is left), so that no keystroke is lost.
async function leaveEditor() {
  if (!editor) return;
  const closing = editor;
  editor = null;
  await closing.finish();
}

function placeholder() {
  return h("div.vw-placeholder.md-empty", null,
    icon("file"),
    h("p", null, "Choose a document to see it here."),
    h("p.muted", null, "Use ↑ and ↓ in the list to move, Enter to open, Delete to move a file to the trash."));
}

export async function close(where) {
  ++serial;  // a preview still on its way must not draw over the closed viewer
  await leaveEditor();
  if (request) request.abort();
  shown = null;
  const el = pane(where);
  el.classList.remove("open");
  clear(el).append(placeholder());
  window.dispatchEvent(new CustomEvent("vt:closed"));
}

export function current() {
  return shown ? shown.record : null;
}

function header(record, preview, tab) {
  const id = record.document_id;
  const raw = documentUrl(id, "raw");
  const name = record.name;
  const format = (preview && preview.format) || record.format;
  const details = [
    isResearch(id) ? (record.folder ? "Research library · " + record.folder : "Research library") : (record.folder_path || "My Veltrada"),
    formatName(format),
    bytes(preview && typeof preview.size_bytes === "number" ? preview.size_bytes : record.size_bytes),
    day(record.uploaded_at || record.updated || record.added),
  ].filter(Boolean);

  const actions = h("div.vw-actions");
  actions.append(h("a.button.quiet", { href: raw, target: "_blank", rel: "noopener", title: "Open the file in a new window" }, icon("open"), "Open"));
  if (format === "xlsx" && preview && !preview.error) {
    const sheet = preview.tabs ? preview.tabs[preview.tab || 0] : "";
    const base = stem(name) + (sheet ? " - " + sheet : "");
    actions.append(
      h("a.button.quiet", { href: documentUrl(id, "download"), download: name, title: "Download the workbook" }, icon("download"), ".xlsx"),
      h("a.button.quiet", { href: documentUrl(id, "download", { tab: String(tab || 0), format: "csv" }), download: base + ".csv", title: "Download this sheet as CSV" }, icon("download"), "CSV"),
      h("a.button.quiet", { href: documentUrl(id, "download", { tab: String(tab || 0), format: "json" }), download: base + ".json", title: "Download this sheet as JSON" }, icon("download"), "JSON"));
  } else {
    actions.append(h("a.button.quiet", { href: raw, download: downloadName(name, format), title: "Download the file" }, icon("download"), "Download"));
  }
  if (record.editable && !tooLargeToEdit(record)) {
    actions.append(h("button.quiet", { type: "button", onclick: () => editNote(record) }, icon("edit"), "Edit"));
  }
  if (!isResearch(id) && PREPPABLE.has(format) && filePathOf(record)) {
    actions.append(h("button.quiet", { type: "button", title: "Start a data flow that reads this file", onclick: () => prepFile(record) }, icon("plus"), "Prep this file"));
  }
  if (isResearch(id)) {
    actions.append(h("button.quiet", { type: "button", onclick: () => saveResearch(record) }, icon("save"), "Save to My Veltrada"));
  } else if (!ws.linkedLabelOf(record.folder_path)) {
    // Files of linked folders are only read: deleting them is never offered.
    actions.append(h("button.quiet.danger", { type: "button", onclick: () => deleteDocument(record) }, icon("trash"), "Delete"));
  }
  return h("header.vw-head", null,
    h("div.vw-titles", null, h("h2.vw-title", { title: name }, name), h("p.vw-meta", null, details.join(" · "))),
    h("button.icon-button.vw-close", { type: "button", "aria-label": "Close the viewer", title: "Close (Esc)", onclick: () => close() }, icon("close")),
    actions);
}

// Notes above this size open read-only: the editor keeps the whole text in one text box, and
// every keystroke in megabytes of text stalls the page.
export const EDIT_LIMIT_BYTES = 2 * 1024 * 1024;

function tooLargeToEdit(record) {
  return typeof record.size_bytes === "number" && record.size_bytes > EDIT_LIMIT_BYTES;
}

const PREPPABLE = new Set(["csv", "tsv", "xlsx", "json", "ndjson"]);

// The path a file step reads a document from: "My Veltrada/…" for the My folder, the linked
// folder's own path for a linked one.
function filePathOf(record) {
  const folder = String(record.folder_path || "");
  const label = ws.linkedLabelOf(folder);
  if (!label) return ["My Veltrada", folder, record.name].filter(Boolean).join("/");
  const link = ws.state.linked.find((f) => ws.labelOf(f) === label);
  if (!link || !link.path) return "";
  const below = folder.slice(label.length).replace(/^\//, "");
  return [String(link.path).replace(/\/+$/, ""), below, record.name].filter(Boolean).join("/");
}

// A new flow whose one step reads this file, opened on the Prep data screen.
async function prepFile(record) {
  const flow = {
    name: stem(record.name) || record.name,
    schedule: {},
    activities: [{ operatorId: "read", activityType: "file", name: "Read " + record.name, settings: { path: filePathOf(record) } }],
  };
  try {
    const saved = await postJSON("/qvl/local/dataprep/flow", { flow });
    location.hash = "#prep/" + encodeURIComponent(saved.id);
  } catch (e) {
    toast(e.message || "The flow couldn't be made.", "error");
  }
}

// A link of a Markdown document to a file beside it ("notes/plan.md", "../b.md"), found among
// the workspace's documents by folder and name, opens in the viewer; one that is not in the
// workspace says so instead of opening the workspace page's own address.
function followLink(record, href, event) {
  event.preventDefault();
  let target;
  try { target = decodeURIComponent(href.split(/[?#]/)[0]); } catch { target = href.split(/[?#]/)[0]; }
  const parts = target.startsWith("/") ? [] : String(record.folder_path || "").split("/").filter(Boolean);
  for (const piece of target.split("/")) {
    if (piece === "..") parts.pop();
    else if (piece && piece !== ".") parts.push(piece);
  }
  const name = parts.pop();
  const folder = parts.join("/");
  const doc = name && ws.state.documents.find((d) => d.name === name && (d.folder_path || "") === folder);
  if (doc) show(doc);
  else toast("“" + (name || href) + "” isn't in your workspace.", "error");
}

function downloadName(name, format) {
  return name.includes(".") ? name : name + "." + (format || "bin");
}

async function saveResearch(record) {
  try {
    const answer = await postJSON("/qvl/local/feed/save", { ids: [record.document_id], folder: "Research" });
    if (answer && answer.saved) {
      // The server names the file as stored (its id and the type it came as, numbered when taken).
      const name = (Array.isArray(answer.names) && answer.names[0]) || record.name;
      toast("Saved “" + name + "” into My Veltrada/" + (answer.folder || "Research") + ".");
      ws.reload();
    } else {
      toast("The research library couldn't be reached, so nothing was saved.", "error");
    }
  } catch (e) {
    toast(e.message, "error");
  }
}

// Shows a document. `doc` is a record or {document_id, name}; options.tab picks a sheet.
export async function show(doc, where, options = {}) {
  await leaveEditor();
  const el = pane(where);
  const record = recordOf(doc);
  const id = record.document_id;
  const tab = options.tab || 0;
  const mine = ++serial;
  if (request) request.abort();
  request = new AbortController();
  shown = { id, record };
  el.classList.add("open");
  window.dispatchEvent(new CustomEvent("vt:opened", { detail: { id } }));

  const body = h("div.vw-body", { "aria-busy": "true" });
  clear(el).append(header(record, null, tab), body);
  // A research document is fetched from the library the first time: say so when it takes long.
  const slow = setTimeout(() => {
    if (mine === serial) body.append(h("p.vw-loading", null, h("span.spinner"), isResearch(id) ? "Fetching it from the research library…" : "Reading the file…"));
  }, 400);

  let preview;
  try {
    preview = await getJSON(documentUrl(id, "preview", tab ? { tab: String(tab) } : null), { signal: request.signal });
  } catch (e) {
    clearTimeout(slow);
    if (e.name === "AbortError" || mine !== serial) return;
    body.removeAttribute("aria-busy");
    clear(body).append(failure(e, record, el, options));
    return;
  }
  clearTimeout(slow);
  if (mine !== serial) return;
  const parts = await bodyFor(record, preview, tab, el);
  if (mine !== serial) return;
  el.replaceChildren(header(record, preview, preview.tab || tab), body);
  body.removeAttribute("aria-busy");
  clear(body).append(...parts.filter(Boolean));
}

function failure(e, record, el, options) {
  const box = h("div.vw-error", { role: "alert" });
  if (e.code === "not_found") {
    box.append(h("p", null, "This document is no longer in the workspace."), h("p.muted", null, "It may have been moved, renamed or deleted."));
    ws.reload();
  } else {
    box.append(h("p", null, e.message || "This file couldn't be read."),
      h("button", { type: "button", onclick: () => show(record, el, options) }, "Try again"));
  }
  return box;
}

async function bodyFor(record, p, tab, el) {
  const id = record.document_id;
  const raw = documentUrl(id, "raw");
  const format = p.format || record.format;
  const parts = [];
  if (p.tabs && p.tabs.length > 1) {
    parts.push(h("div.sheet-tabs", { role: "tablist", "aria-label": "Sheets" }, p.tabs.map((name, i) =>
      h("button.sheet-tab" + (i === p.tab ? ".on" : ""), {
        type: "button", role: "tab", "aria-selected": String(i === p.tab),
        onclick: () => show(record, el, { tab: i }),
      }, name))));
  }
  const text = typeof p.text === "string" ? p.text : "";
  if (record.editable && tooLargeToEdit(record)) {
    parts.push(h("p.vw-note.vw-read-only", null, "This note is " + bytes(record.size_bytes) +
      ", too large to edit here without slowing the page, so it opens read-only. Open it in another program to change it."));
  }
  if (Array.isArray(p.rows)) {
    if (!p.rows.length) parts.push(h("p.vw-note.muted", null, "This sheet is empty."));
    else parts.push(...kinds.table(p.rows, p.row_count, p.rows_truncated));
    return parts;
  }
  switch (format) {
    case "md": parts.push(...(text ? await kinds.markdownView(text, p.truncated, (href, e) => followLink(record, href, e)) : [empty()])); break;
    case "ndjson": {
      const records = text && p.text_format === "json" ? kinds.ndjsonRows(text, p.truncated) : null;
      if (records) {
        const asText = await kinds.codeView(text, "json", p.truncated);
        const asTable = kinds.table(records.rows, records.count, records.cut);
        const textBox = h("div.vw-alt", { hidden: true }, asText);
        const tableBox = h("div.vw-alt", null, asTable);
        const toggle = h("button.quiet.small", {
          type: "button",
          onclick: () => {
            const showText = textBox.hidden;
            textBox.hidden = !showText;
            tableBox.hidden = showText;
            toggle.textContent = showText ? "Show as table" : "Show as text";
          },
        }, "Show as text");
        parts.push(h("div.vw-subbar", null, toggle), tableBox, textBox);
        break;
      }
    }
    // falls through: records that are not all objects are shown as text
    case "json":
      parts.push(...(text ? (p.text_format === "json" ? await kinds.codeView(text, "json", p.truncated) : kinds.plainText(text, p.truncated)) : [empty()]));
      break;
    case "code": parts.push(...(text ? await kinds.codeView(text, extension(record.name || p.filename || ""), p.truncated) : [empty()])); break;
    case "csv": case "tsv": case "txt": parts.push(...(text ? kinds.plainText(text, p.truncated) : [empty()])); break;
    case "html": parts.push(...kinds.webPage(raw, record.name, text)); break;
    case "pdf": parts.push(...kinds.pdf(raw, record.name)); break;
    case "image": parts.push(...kinds.image(raw, record.name)); break;
    case "audio": parts.push(...kinds.media("audio", raw, record.name)); break;
    case "video": parts.push(...kinds.media("video", raw, record.name)); break;
    default: parts.push(...kinds.noPreview(format));
  }
  return parts;
}

function empty() {
  return h("p.vw-note.muted", null, "This file is empty.");
}

// The editor for a note of My Veltrada, with its whole text read from the raw file.
export async function editNote(doc) {
  const record = recordOf(doc);
  let text;
  try {
    const r = await fetch(documentUrl(record.document_id, "raw"), { cache: "no-store" });
    if (!r.ok) throw new Error();
    text = await r.text();
  } catch {
    toast("The note couldn't be read.", "error");
    return;
  }
  await openEditor({ id: record.document_id, title: stem(record.name), text });
}

export async function newNote() {
  await openEditor({ id: null, title: "", text: "" });
}

async function openEditor(note) {
  await leaveEditor();
  if (request) request.abort();
  ++serial;
  const el = pane();
  el.classList.add("open");
  shown = note.id ? { id: note.id, record: recordOf({ document_id: note.id }) } : null;
  editor = new NoteEditor(el, note, {
    onDone: (id) => { editor = null; if (id) show({ document_id: id }); else close(); },
  });
  window.dispatchEvent(new CustomEvent(note.id ? "vt:opened" : "vt:closed", { detail: { id: note.id } }));
}

// Saves an open note before the page goes away; asks first when its last save failed.
window.addEventListener("pagehide", () => { if (editor) editor.flushOnExit(); });
window.addEventListener("beforeunload", (e) => {
  if (editor && editor.failed && editor.dirty()) e.preventDefault();
});
window.addEventListener("vt:deleted", (e) => { if (shown && shown.id === e.detail.id) close(); });
