// The Ask view: which AI will answer, the documents to ask about (a searchable list that draws
// only the rows in view, so that 20,000 documents cost no more than 20), the question, and the
// cited answer streaming in from /qvl/warehouse/ask/stream, rendered as Markdown through the
// same sanitiser as documents. Citations like [doc:NAME] open the document in the viewer.
import { h, clear, perFrame } from "./ws/dom.js";
import { state, onChange, openDocument } from "./ws/workspace.js";
import { renderMarkdown } from "./ws/rich_text.js";
import { onSettings, engineText, open as openAiPanel } from "./ws/ai_panel.js";

const MAX_DOCS = 10;
const ROW_HEIGHT = 28;
const CITATION = /\[doc:([^\]]+)\]/g;

function idFromLink(link) {
  const m = /\/qvl\/warehouse\/documents\/([^/]+)\/raw$/.exec(link || "");
  return m ? decodeURIComponent(m[1]) : "";
}

// "report.csv" and, when the document is not at the top of the My folder, where it is.
function folderOf(doc) {
  return doc && doc.folder_path ? String(doc.folder_path) : "";
}

function citationLink(name, link) {
  const id = idFromLink(link);
  const doc = state.byId.get(id);
  const a = h("a.ask-cite", { href: link, target: "_blank", rel: "noopener", title: folderOf(doc) ? "In " + folderOf(doc) : null }, name);
  a.addEventListener("click", (e) => {
    if (!id) return;
    e.preventDefault();
    openDocument(doc || { document_id: id, name });
  });
  return a;
}

// Every [doc:NAME] of a known source in the text nodes of `root` (outside code and links)
// becomes "[" + a link to the document + "]".
function linkCitations(root, links) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.parentElement && n.parentElement.closest("a, code, pre") ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.nodeValue.includes("[doc:")) nodes.push(n);
  for (const node of nodes) {
    const text = node.nodeValue;
    const parts = [];
    let last = 0;
    text.replace(CITATION, (whole, name, at) => {
      if (!Object.prototype.hasOwnProperty.call(links, name)) return whole;
      parts.push(document.createTextNode(text.slice(last, at) + "["), citationLink(name, links[name]), document.createTextNode("]"));
      last = at + whole.length;
      return whole;
    });
    if (!parts.length) continue;
    parts.push(document.createTextNode(text.slice(last)));
    node.replaceWith(...parts);
  }
}

// The answer as sanitised Markdown with its citations linked; plain text when the libraries
// cannot be had.
async function renderAnswer(where, text, links) {
  const fragment = await renderMarkdown(text);
  const body = fragment || document.createTextNode(text);
  const holder = h("div.markdown");
  holder.append(body);
  // marked ends blocks with line breaks between them; the answer's text should not.
  for (const n of [...holder.childNodes]) if (n.nodeType === Node.TEXT_NODE && !n.nodeValue.trim()) n.remove();
  linkCitations(holder, links);
  where.replaceChildren(...holder.childNodes);
}

// The document picker: a filter box and a list that draws only the rows in view.
class DocumentPicker {
  constructor(onChoice) {
    this.onChoice = onChoice;
    this.chosen = new Set();
    this.items = [];
    this.pool = [];
    this.filter = h("input.ask-doc-filter", { type: "search", placeholder: "Find a document by name or folder", "aria-label": "Find a document" });
    this.filter.addEventListener("input", () => this.setItems());
    this.spacer = h("div.ask-doc-spacer");
    this.list = h("div.ask-doc-list", { role: "group", "aria-label": "Documents" }, this.spacer);
    this.count = h("span.muted.ask-doc-count");
    this.draw = perFrame(() => this.render());
    this.list.addEventListener("scroll", () => this.draw(), { passive: true });
    new ResizeObserver(() => this.draw()).observe(this.list);
    this.el = h("div.ask-picker", null, h("div.ask-picker-bar", null, this.filter, this.count), this.list);
  }

  setItems() {
    const words = this.filter.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    const known = new Set(state.documents.map((d) => d.document_id));
    for (const id of [...this.chosen]) if (!known.has(id)) this.chosen.delete(id);
    this.items = words.length
      ? state.documents.filter((d) => {
        const hay = (String(d.name) + " " + folderOf(d)).toLowerCase();
        return words.every((w) => hay.includes(w));
      })
      : state.documents;
    this.count.textContent = this.items.length === state.documents.length
      ? this.items.length.toLocaleString() + " documents"
      : this.items.length.toLocaleString() + " of " + state.documents.length.toLocaleString();
    this.spacer.style.height = this.items.length * ROW_HEIGHT + "px";
    for (const row of this.pool) row._doc = undefined;
    this.render();
  }

  row() {
    const box = h("input", { type: "checkbox" });
    const name = h("span.ask-doc-name");
    const folder = h("span.ask-doc-folder.muted");
    const label = h("label.ask-doc", null, box, name, folder);
    box.addEventListener("change", () => {
      const doc = label._doc;
      if (!doc) return;
      if (box.checked) this.chosen.add(doc.document_id); else this.chosen.delete(doc.document_id);
      this.render();
      this.onChoice(this.chosen.size);
    });
    return { label, box, name, folder };
  }

  render() {
    const top = this.list.scrollTop;
    const height = this.list.clientHeight || ROW_HEIGHT * 8;
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - 4);
    const last = Math.min(this.items.length, Math.ceil((top + height) / ROW_HEIGHT) + 4);
    while (this.pool.length < last - first) {
      const row = this.row();
      this.pool.push(row);
      this.list.append(row.label);
    }
    const full = this.chosen.size >= MAX_DOCS;
    this.pool.forEach((row, slot) => {
      const index = first + slot;
      const doc = this.items[index];
      row.label.hidden = !doc;
      if (!doc) { row.label._doc = undefined; return; }
      row.label.style.transform = "translateY(" + index * ROW_HEIGHT + "px)";
      row.label._doc = doc;
      // The label's own text is the name; the folder (when not the top of the My folder) after it.
      row.name.textContent = String(doc.name);
      row.folder.textContent = folderOf(doc) ? " " + folderOf(doc) : "";
      row.box.value = doc.document_id;
      row.box.checked = this.chosen.has(doc.document_id);
      row.box.disabled = full && !row.box.checked;
    });
  }

  ids() {
    return [...this.chosen];
  }
}

export class AskView {
  constructor(where) {
    this.where = where;
    clear(where);
    this.question = h("input", { type: "text", name: "question", placeholder: "Ask a question about your documents", maxLength: 4000, "aria-label": "Question" });
    this.button = h("button.primary", { type: "submit" }, "Ask");
    const form = h("form.ask-form", { onsubmit: (e) => { e.preventDefault(); this.ask(); } }, this.question, this.button);
    this.engine = h("p.ask-engine");
    this.summary = h("summary", null, "Documents to ask about (none chosen: all text documents)");
    this.picker = new DocumentPicker((n) => {
      this.summary.textContent = n
        ? "Documents to ask about: " + n + " chosen (at most " + MAX_DOCS + ")"
        : "Documents to ask about (none chosen: all text documents)";
    });
    const details = h("details.ask-docs", { open: true }, this.summary, this.picker.el);
    this.stage = h("p.note.ask-stage");
    this.problem = h("div.ask-problem", { role: "alert", hidden: true });
    this.answer = h("div.ask-answer");
    this.sources = h("ul.ask-sources");
    this.notes = h("ul.note.ask-notes");
    where.append(h("h2", null, "Ask your files"), this.engine, form, details, this.stage, this.problem, this.answer, this.sources, this.notes);
    this.stream = null;
    this.settings = null;
    onSettings((r) => { this.settings = r; this.showEngine(); });
    onChange(() => this.picker.setItems());
    this.picker.setItems();
  }

  showEngine() {
    const r = this.settings;
    clear(this.engine);
    if (!r) return;
    this.engine.classList.toggle("not-ready", !r.ready);
    this.engine.append(engineText(r), " ", h("button.quiet.small", { type: "button", onclick: () => openAiPanel() }, "Change"));
  }

  finish() {
    if (this.stream) this.stream.close();  // an EventSource would otherwise ask again on its own
    this.stream = null;
    this.button.disabled = false;
  }

  showProblem(record) {
    const actions = [];
    let hint = "";
    if (record.error === "sign_in" || record.error === "signed_out") {
      actions.push(h("button.primary", { type: "button", onclick: () => openAiPanel() }, "Sign in or choose an AI"));
    } else {
      const provider = record.engine && record.engine.provider || (this.settings && this.settings.provider);
      if (provider === "ollama") hint = "Is Ollama running on this computer? Start it, or choose another AI.";
      if (provider === "claude") hint = "Check your Claude key, or choose another AI.";
      actions.push(h("button", { type: "button", onclick: () => openAiPanel() }, "AI settings"));
    }
    this.problem.replaceChildren(h("p", null, String(record.message || record.answer || "The answer failed.")),
      hint ? h("p.muted", null, hint) : null, h("div.ask-problem-actions", null, actions));
    this.problem.hidden = false;
  }

  async showResult(record) {
    const links = record.source_links || {};
    this.stage.textContent = "";
    if (record.error) {
      this.answer.textContent = "";
      this.showProblem(record);
    } else {
      await renderAnswer(this.answer, record.answer || "", links);
    }
    clear(this.sources);
    const seen = new Set();
    for (const name of record.sources || []) {
      if (seen.has(name)) continue;
      seen.add(name);
      const doc = state.byId.get(idFromLink(links[name]));
      this.sources.append(h("li", null, links[name] ? citationLink(name, links[name]) : h("span", null, name),
        folderOf(doc) ? h("span.muted.ask-source-folder", null, " " + folderOf(doc)) : null));
    }
    clear(this.notes);
    for (const n of record.notes || []) this.notes.append(h("li", null, n));
    if (record.engine && record.engine.model) this.notes.append(h("li.ask-engine-used", null, "Answered by " + record.engine.model));
  }

  ask() {
    if (this.stream) return;
    const q = this.question.value.trim();
    for (const e of [this.answer, this.sources, this.notes, this.stage]) e.textContent = "";
    this.problem.hidden = true;
    const url = "/qvl/warehouse/ask/stream?question=" + encodeURIComponent(q) +
        "&docs=" + this.picker.ids().map(encodeURIComponent).join(",");
    let text = "";
    let ended = false;
    this.button.disabled = true;
    const stream = this.stream = new EventSource(url);
    const data = (m) => { try { return JSON.parse(m.data); } catch { return {}; } };
    stream.addEventListener("stage", (m) => { this.stage.textContent = data(m).label || ""; });
    stream.addEventListener("answer_start", () => { text = ""; this.answer.textContent = ""; });
    stream.addEventListener("answer_token", (m) => {
      text += data(m).text || "";
      this.answer.textContent = text;
    });
    stream.addEventListener("result", (m) => {
      ended = true;
      this.showResult(data(m)).catch((e) => console.error(e));
    });
    stream.addEventListener("done", () => this.finish());
    stream.addEventListener("error", () => {
      if (this.stream === stream && !ended) {
        this.stage.textContent = "";
        this.showProblem({ error: "ask_failed", message: "The answer stopped: Veltrada did not finish it. Try again." });
      }
      this.finish();
    });
  }
}
