// The document list: folders side bar, filter by name and format, sortable columns with sizes
// and dates, the partial-scan notice, and the empty and error states. Opening a row shows the
// document in the viewer; Delete moves it to the trash after asking.
import { h, icon, clear, debounce } from "./dom.js";
import { bytes, day, count, plural, formatName } from "./format.js";
import { VirtualList } from "./virtual_list.js";
import { FolderTree, ALL, MY, matches, pathOfKey } from "./folder_tree.js";
import * as ws from "./workspace.js";
import { deleteDocument, deleteFolder } from "./removal.js";

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

const COLUMNS = [
  { key: "name", label: "Name", compare: (a, b) => collator.compare(a.name, b.name) },
  { key: "folder", label: "Folder", compare: (a, b) => collator.compare(a.folder_path || "", b.folder_path || "") },
  { key: "size", label: "Size", compare: (a, b) => (a.size_bytes || 0) - (b.size_bytes || 0) },
  { key: "date", label: "Date", compare: (a, b) => (a.uploaded_at || "").localeCompare(b.uploaded_at || "") },
];

export class DocumentsView {
  constructor(root) {
    this.root = root;
    this.folder = ALL;
    this.query = "";
    this.format = "";
    this.sort = { key: "name", dir: 1 };
    this.lastVersion = -1;

    this.tree = new FolderTree({
      onSelect: (key) => { this.folder = key; this.apply(true); },
      onDelete: (key, kind) => this.removeFolder(key, kind),
    });
    this.list = new VirtualList({
      rowHeight: 34,
      label: "Documents",
      key: (d) => d.document_id,
      renderRow: (row, d) => this.renderRow(row, d),
      onOpen: (d, how) => this.open(d, how),
      onKey: (e, d) => {
        if (e.key === "Delete" && !e.ctrlKey && !e.altKey) { deleteDocument(d); return true; }
        return false;
      },
    });
    this.openSoon = debounce((d) => ws.openDocument(d), 220);
    this.build();
    ws.onChange(() => this.update());
    window.addEventListener("vt:opened", (e) => this.list.select(e.detail.id, true));
    window.addEventListener("vt:closed", () => this.list.select(null, false));
    // A file just stored (an upload): shown in the whole list, with any filter that hides it
    // cleared, and scrolled to.
    window.addEventListener("vt:reveal", (e) => this.reveal(e.detail));
    this.update();
  }

  reveal({ name, folder_path: folder = "" }) {
    const doc = ws.state.documents.find((d) => d.name === name && (d.folder_path || "") === folder);
    if (!doc) return;
    const typed = this.search.value.trim().toLowerCase();  // also a filter still being typed
    if ((typed || this.query) && !doc.name.toLowerCase().includes(typed || this.query)) { this.search.value = ""; this.query = ""; }
    if (this.format && doc.format !== this.format) { this.format = ""; this.formatSelect.value = ""; }
    this.folder = ALL;
    this.tree.select(ALL);
    this.apply(true);
    this.list.select(doc.document_id, true);
  }

  build() {
    this.search = h("input.filter", {
      type: "search",
      placeholder: "Filter by name",
      "aria-label": "Filter documents by name",
      oninput: debounce(() => { this.query = this.search.value.trim().toLowerCase(); this.apply(true); }, 120),
      onkeydown: (e) => {
        if (e.key === "Escape" && this.search.value) { this.search.value = ""; this.query = ""; this.apply(true); e.stopPropagation(); }
        if (e.key === "ArrowDown") { e.preventDefault(); this.list.el.focus(); }
      },
    });
    this.formatSelect = h("select.format", {
      "aria-label": "Format",
      onchange: () => { this.format = this.formatSelect.value; this.apply(true); },
    });
    this.summary = h("span.summary", { role: "status" });
    const refresh = h("button.icon-button", {
      type: "button", title: "Refresh the list", "aria-label": "Refresh the list",
      onclick: () => ws.reload(),
    }, icon("refresh"));
    this.partialNotice = h("div.notice.partial", { role: "note", hidden: true });
    this.folderBar = h("div.folderbar");
    this.head = h("div.list-head", { role: "presentation" },
      COLUMNS.map((c) => h("button.col.col-" + c.key, {
        type: "button",
        dataset: { sort: c.key },
        onclick: () => this.sortBy(c.key),
      }, c.label, h("span.sort-mark", { "aria-hidden": "true" }))));
    this.empty = h("div.list-empty");
    this.listWrap = h("div.list-wrap", null, this.head, this.list.el, this.empty);

    const pane = h("div.list-pane", null,
      h("div.toolbar", null, h("label.filter-box", null, icon("search"), this.search), this.formatSelect, this.summary, refresh),
      this.partialNotice, this.folderBar, this.listWrap);
    this.dropTarget(pane);
    clear(this.root).append(h("aside.sidebar", null, this.tree.el), pane);
  }

  // Files dropped on the list are uploaded into the My folder.
  dropTarget(pane) {
    let depth = 0;
    const hasFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes("Files");
    pane.addEventListener("dragenter", (e) => { if (hasFiles(e)) { depth++; pane.classList.add("dropping"); } });
    pane.addEventListener("dragleave", () => { if (--depth <= 0) { depth = 0; pane.classList.remove("dropping"); } });
    pane.addEventListener("dragover", (e) => { if (hasFiles(e)) e.preventDefault(); });
    pane.addEventListener("drop", async (e) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      depth = 0;
      pane.classList.remove("dropping");
      const files = [...e.dataTransfer.files];
      if (files.length) (await ws.folders()).uploadFiles(files);
    });
  }

  sortBy(key) {
    this.sort = this.sort.key === key ? { key, dir: -this.sort.dir } : { key, dir: key === "size" || key === "date" ? -1 : 1 };
    this.apply(false);
  }

  isLinked = (label) => ws.state.linked.some((f) => ws.labelOf(f) === label);

  update() {
    const s = ws.state;
    if (s.version === this.lastVersion) return;
    this.lastVersion = s.version;
    const labels = s.linked.map((f) => ws.labelOf(f));
    this.tree.update(s.folders, labels, s.documents, this.isLinked);
    if (this.folder !== ALL && this.folder !== MY) {
      const path = pathOfKey(this.folder);
      if (!s.folders.includes(path) && !labels.includes(path)) { this.folder = ALL; this.tree.select(ALL); }
    }
    const formats = [...new Set(s.documents.map((d) => d.format))].sort((a, b) => formatName(a).localeCompare(formatName(b)));
    if (this.format && !formats.includes(this.format)) this.format = "";
    clear(this.formatSelect).append(h("option", { value: "" }, "All formats"),
      ...formats.map((f) => h("option", { value: f }, formatName(f))));
    this.formatSelect.value = this.format;
    this.partialNotice.hidden = !s.partial;
    clear(this.partialNotice).append(
      h("strong", null, "Not every file is listed. "),
      "A linked folder holds more files than the workspace can show (" + count(s.documents.length) +
      " listed). Link smaller sub-folders instead of a whole drive to see them all.");
    this.apply(false);
  }

  // Filters and sorts the records and hands them to the list.
  apply(toTop) {
    const s = ws.state;
    const q = this.query;
    const dir = this.sort.dir;
    // Sorting 20,000 records is the costly part: it is done once per list and order, and
    // typing in the filter only picks from the sorted records.
    const order = s.version + ":" + this.sort.key + ":" + dir;
    if (this.sortedFor !== order) {
      const column = COLUMNS.find((c) => c.key === this.sort.key);
      this.sorted = s.documents.slice().sort((a, b) => column.compare(a, b) * dir || collator.compare(a.name, b.name));
      this.lowerNames = new Map(this.sorted.map((d) => [d, d.name.toLowerCase()]));
      this.sortedFor = order;
    }
    const rows = this.sorted.filter((d) =>
      (!q || this.lowerNames.get(d).includes(q)) &&
      (!this.format || d.format === this.format) &&
      matches(this.folder, d, this.isLinked));
    this.rows = rows;
    for (const b of this.head.querySelectorAll("button.col")) {
      const on = b.dataset.sort === this.sort.key;
      b.setAttribute("aria-sort", on ? (dir > 0 ? "ascending" : "descending") : "none");
      b.querySelector(".sort-mark").textContent = on ? (dir > 0 ? " ▲" : " ▼") : "";
    }
    this.list.setItems(rows);
    if (toTop) this.list.scrollToTop();
    this.summary.textContent = rows.length === s.documents.length
      ? plural(s.documents.length, "document") + (s.usedBytes ? " · " + bytes(s.usedBytes) : "")
      : count(rows.length) + " of " + plural(s.documents.length, "document");
    this.drawFolderBar();
    this.drawEmpty(rows);
  }

  drawFolderBar() {
    const key = this.folder;
    const path = pathOfKey(key);
    const bar = clear(this.folderBar);
    if (key === ALL) { bar.hidden = true; return; }
    bar.hidden = false;
    const linkedRoot = path && this.isLinked(path) && !path.includes("/");
    const inLinked = path && this.isLinked(path.split("/")[0]);
    bar.append(icon(linkedRoot ? "link" : "folder"), h("span.folder-name", null, key === MY ? "My Veltrada" : path));
    if (linkedRoot) {
      bar.append(h("span.muted", null, "Linked: read in place, never changed"),
        h("button.quiet", { type: "button", onclick: () => this.removeFolder(key, "linked") }, "Unlink folder"));
    } else if (path && !inLinked) {
      bar.append(h("button.quiet", { type: "button", onclick: () => this.removeFolder(key, "my") }, icon("trash"), "Move folder to trash"));
    }
  }

  drawEmpty(rows) {
    const s = ws.state;
    const box = clear(this.empty);
    this.empty.className = "list-empty";
    this.list.el.hidden = rows.length === 0;
    this.head.hidden = rows.length === 0;
    if (rows.length) { box.hidden = true; return; }
    box.hidden = false;
    if (s.error && !s.documents.length) {
      box.classList.add("error");
      box.append(h("h3", null, "Couldn't load your documents"), h("p", null, s.error.message),
        h("button.primary", { type: "button", onclick: () => ws.reload() }, "Try again"));
    } else if (!s.documents.length) {
      box.classList.add("whse-empty");
      const add = async (what) => (await ws.folders())[what]();
      box.append(
        h("h3", null, "Your workspace is empty"),
        h("p", null, "Bring in files and folders from your computer: linked folders are read where they are, files you add are copied into My Veltrada."),
        h("div.empty-actions", null,
          h("button.primary", { type: "button", onclick: () => add("openAdd") }, icon("plus"), "Add files and folders"),
          h("button", { type: "button", onclick: () => add("chooseUpload") }, "Upload files"),
          h("button", { type: "button", onclick: () => add("addSamples") }, "Add sample files"),
          h("button", { type: "button", onclick: () => window.VTWorkspace && window.VTWorkspace.newNote() }, icon("note"), "Write a note")));
    } else if (this.query || this.format) {
      box.append(h("h3", null, "Nothing matches"),
        h("p", null, this.query ? "No document here has “" + this.search.value.trim() + "” in its name." : "No document here has that format."),
        h("button", { type: "button", onclick: () => this.clearFilter() }, "Clear the filter"));
    } else {
      box.append(h("h3", null, "This folder is empty"), h("p", null, "Files you put here show up on the next refresh."));
    }
  }

  clearFilter() {
    this.search.value = "";
    this.query = "";
    this.format = "";
    this.formatSelect.value = "";
    this.apply(true);
    this.search.focus();
  }

  renderRow(row, d) {
    clear(row).append(
      h("span.cell.col-name", { title: d.name }, h("span.fmt.fmt-" + d.format, { "aria-hidden": "true" }, badge(d.format)), h("span.name-text", null, d.name)),
      h("span.cell.col-folder", { title: d.folder_path || "My Veltrada" }, d.folder_path || "My Veltrada"),
      h("span.cell.col-size", null, bytes(d.size_bytes)),
      h("span.cell.col-date", null, day(d.uploaded_at)));
    row.setAttribute("aria-label", d.name + ", " + formatName(d.format) + ", " + bytes(d.size_bytes));
  }

  open(d, how) {
    if (how === "keyboard") this.openSoon(d);
    else { this.openSoon.cancel(); ws.openDocument(d); }
  }

  focusFilter() {
    this.search.focus();
    this.search.select();
  }

  async removeFolder(key, kind) {
    const path = pathOfKey(key);
    if (!path) return;
    const done = await deleteFolder(path, kind === "linked" && !path.includes("/") && this.isLinked(path));
    if (done) { this.folder = ALL; this.tree.select(ALL); this.apply(true); }
  }
}

function badge(format) {
  const short = { csv: "CSV", tsv: "TSV", json: "{ }", ndjson: "{ }", txt: "TXT", md: "MD", code: "</>", html: "WEB", pdf: "PDF", image: "IMG", video: "VID", audio: "AUD", xlsx: "XLS", docx: "DOC" };
  return short[format] || "FILE";
}
