// The research library: the public library's documents by folder, filtered by name and
// format, opened in the viewer; and its feeds (the newest documents of a section) with saving
// of chosen documents into a folder of My Veltrada.
import { h, icon, clear, debounce, fill } from "./dom.js";
import { getJSON, postJSON } from "./api.js";
import { day, count, plural, formatName } from "./format.js";
import { toast } from "./feedback.js";
import { VirtualList } from "./virtual_list.js";
import * as ws from "./workspace.js";

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const ALL = "*";

function sectionLabel(s) {
  return String(s.label || s.title || s.name || s.key);
}

export class ResearchView {
  constructor(root) {
    this.root = root;
    this.docs = [];
    this.sections = [];
    this.place = ALL;     // ALL, "folder:<path>" or "feed:<key>"
    this.query = "";
    this.format = "";
    this.feedChosen = new Set();
    this.list = new VirtualList({
      rowHeight: 34,
      label: "Research documents",
      key: (d) => d.id,
      renderRow: (row, d) => this.renderRow(row, d),
      onOpen: (d, how) => (how === "keyboard" ? this.openSoon(d) : this.open(d)),
    });
    this.openSoon = debounce((d) => this.open(d), 220);
    this.build();
    window.addEventListener("vt:opened", (e) => this.list.select(e.detail.id, true));
  }

  build() {
    this.side = h("nav.tree", { "aria-label": "Library folders and feeds" });
    this.search = h("input.filter", {
      type: "search", placeholder: "Filter the library by name", "aria-label": "Filter the library by name",
      oninput: debounce(() => { this.query = this.search.value.trim().toLowerCase(); this.apply(); }, 120),
      onkeydown: (e) => { if (e.key === "ArrowDown") { e.preventDefault(); this.list.el.focus(); } },
    });
    this.formatSelect = h("select.format", { "aria-label": "Format", onchange: () => { this.format = this.formatSelect.value; this.apply(); } });
    this.summary = h("span.summary", { role: "status" });
    this.empty = h("div.list-empty", { hidden: true });
    this.feed = h("div.feed", { hidden: true });
    this.head = h("div.list-head", { role: "presentation" },
      h("span.col.col-name", null, "Name"), h("span.col.col-folder", null, "Folder"), h("span.col.col-size", null, "Format"), h("span.col.col-date", null, "Updated"));
    this.toolbar = h("div.toolbar", null, h("label.filter-box", null, icon("search"), this.search), this.formatSelect, this.summary,
      h("button.icon-button", { type: "button", title: "Refresh the library", "aria-label": "Refresh the library", onclick: () => this.load() }, icon("refresh")));
    clear(this.root).append(
      h("aside.sidebar", null, this.side),
      h("div.list-pane", null, this.toolbar, h("div.list-wrap", null, this.head, this.list.el, this.empty), this.feed));
  }

  async load() {
    this.summary.textContent = "Loading the library…";
    let index;
    try {
      index = await getJSON("/qvl/public/research");
    } catch (e) {
      this.docs = [];
      this.error = e;
      this.drawSide();
      this.apply();
      return;
    }
    // The server had neither the library nor a copy of it: unreachable, not empty.
    this.error = index && index.offline ? new Error("Veltrada couldn't reach the library. Check your internet connection and try again.") : null;
    this.docs = (Array.isArray(index.docs) ? index.docs : []).filter((d) => d && typeof d.id === "string");
    ws.state.research = new Map(this.docs.map((d) => [d.id, d]));
    this.sections = (Array.isArray(index.sections) ? index.sections : []).filter((s) => s && s.key);
    const formats = [...new Set(this.docs.map((d) => d.format).filter(Boolean))].sort();
    clear(this.formatSelect).append(h("option", { value: "" }, "All formats"), ...formats.map((f) => h("option", { value: f }, formatName(f))));
    this.formatSelect.value = formats.includes(this.format) ? this.format : "";
    this.drawSide();
    if (this.place.startsWith("feed:")) this.showFeed(this.place.slice(5));
    else this.apply();
  }

  drawSide() {
    const folders = [...new Set(this.docs.map((d) => String(d.folder || "")).filter(Boolean))].sort(collator.compare);
    const counts = new Map();
    for (const d of this.docs) counts.set(String(d.folder || ""), (counts.get(String(d.folder || "")) || 0) + 1);
    const row = (key, label, n, iconName, depth = 0) => h("div.tree-row" + (key === this.place ? ".selected" : ""), {
      role: "treeitem", tabIndex: key === this.place ? 0 : -1, "aria-selected": String(key === this.place), dataset: { key },
      onclick: () => this.choose(key),
      onkeydown: (e) => this.treeKey(e),
    }, h("span.tree-twisty", { style: "margin-left:" + depth * 14 + "px" }), icon(iconName), h("span.tree-name", { title: label }, label), h("span.tree-count", null, n ? count(n) : ""));
    const tree = h("div", { role: "tree", "aria-label": "Library" }, row(ALL, "Whole library", this.docs.length, "book"));
    for (const f of folders) tree.append(row("folder:" + f, f, counts.get(f), "folder", 1));
    if (this.sections.length) {
      tree.append(h("div.tree-heading", { role: "presentation" }, "Feeds"));
      for (const s of this.sections) tree.append(row("feed:" + s.key, sectionLabel(s), 0, "refresh"));
    }
    clear(this.side).append(h("h2.side-title", null, "Research library"), tree);
  }

  treeKey(e) {
    const rows = [...this.side.querySelectorAll(".tree-row")];
    const at = rows.indexOf(e.currentTarget);
    const to = e.key === "ArrowDown" ? rows[at + 1] : e.key === "ArrowUp" ? rows[at - 1] : null;
    if (to) { e.preventDefault(); to.focus(); }
    if (e.key === "Enter" || e.key === " ") { e.preventDefault(); this.choose(e.currentTarget.dataset.key); }
  }

  choose(key) {
    this.place = key;
    this.drawSide();
    const row = this.side.querySelector('.tree-row[aria-selected="true"]');
    if (row) row.focus();
    if (key.startsWith("feed:")) this.showFeed(key.slice(5));
    else { this.feed.hidden = true; this.apply(); this.list.scrollToTop(); }
  }

  apply() {
    this.toolbar.hidden = false;
    const folder = this.place.startsWith("folder:") ? this.place.slice(7) : null;
    const q = this.query;
    const rows = this.docs.filter((d) =>
      (!folder || String(d.folder || "") === folder) &&
      (!this.format || d.format === this.format) &&
      (!q || String(d.name || d.id).toLowerCase().includes(q)));
    rows.sort((a, b) => collator.compare(String(a.name || a.id), String(b.name || b.id)));
    this.list.setItems(rows);
    this.list.el.parentNode.hidden = false;
    this.summary.textContent = rows.length === this.docs.length ? plural(this.docs.length, "document") : count(rows.length) + " of " + plural(this.docs.length, "document");
    const box = clear(this.empty);
    box.classList.remove("library-empty");
    box.hidden = rows.length > 0;
    this.list.el.hidden = rows.length === 0;
    this.head.hidden = rows.length === 0;
    if (rows.length) return;
    if (this.error) {
      box.append(h("h3", null, "The research library isn't available right now"),
        h("p", null, this.error.message),
        h("button.primary", { type: "button", onclick: () => this.load() }, "Try again"));
    } else if (!this.docs.length) {
      // The server answered, with a library that holds nothing (yet).
      box.classList.add("library-empty");
      box.append(h("h3", null, "The research library is empty"),
        h("p", null, "Nothing has been published in the library yet. Your own documents are under Documents."),
        h("button", { type: "button", onclick: () => this.load() }, "Look again"));
    } else {
      box.append(h("h3", null, "Nothing matches"), h("p", null, "No library document here has that name or format."));
    }
  }

  renderRow(row, d) {
    const name = String(d.name || d.id);
    clear(row).append(
      h("span.cell.col-name", { title: name }, h("span.fmt.fmt-" + (d.format || "other"), { "aria-hidden": "true" }, (d.format || "file").slice(0, 4).toUpperCase()), h("span.name-text", null, name)),
      h("span.cell.col-folder", { title: String(d.folder || "") }, String(d.folder || "")),
      h("span.cell.col-size", null, formatName(d.format)),
      h("span.cell.col-date", null, day(d.updated || d.added || "")));
    row.setAttribute("aria-label", name);
  }

  open(d) {
    return ws.openDocument({ document_id: d.id, name: String(d.name || d.id), format: d.format, folder: d.folder });
  }

  async showFeed(key) {
    this.toolbar.hidden = true;
    this.list.el.parentNode.hidden = true;
    const box = clear(this.feed);
    box.hidden = false;
    const section = this.sections.find((s) => s.key === key);
    box.append(h("h3.feed-title", null, section ? sectionLabel(section) : key), h("p.muted", { role: "status" }, "Loading the newest documents…"));
    let answer;
    try {
      answer = await getJSON("/qvl/local/feed?" + new URLSearchParams({ k: key }));
    } catch (e) {
      if (this.place !== "feed:" + key) return;
      box.replaceChildren(h("h3.feed-title", null, section ? sectionLabel(section) : key),
        h("div.list-empty.error", null, h("p", null, "The feed couldn't be loaded. " + e.message),
          h("button", { type: "button", onclick: () => this.showFeed(key) }, "Try again")));
      return;
    }
    if (this.place !== "feed:" + key) return;
    const items = Array.isArray(answer.items) ? answer.items : [];
    this.feedChosen = new Set();
    const folderInput = h("input", { type: "text", value: "Research", "aria-label": "Folder in My Veltrada", maxLength: 60 });
    const saveButton = h("button.primary", { type: "button", disabled: true }, icon("save"), "Save chosen");
    const chosenText = h("span.muted", null, "Choose documents to save them into My Veltrada.");
    const refreshChosen = () => {
      saveButton.disabled = this.feedChosen.size === 0;
      chosenText.textContent = this.feedChosen.size ? plural(this.feedChosen.size, "document") + " chosen" : "Choose documents to save them into My Veltrada.";
    };
    saveButton.addEventListener("click", async () => {
      saveButton.disabled = true;
      try {
        const result = await postJSON("/qvl/local/feed/save", { ids: [...this.feedChosen], folder: folderInput.value.trim() || "Research" });
        const names = Array.isArray(result.names) ? result.names : [];
        const where = "My Veltrada/" + (result.folder || folderInput.value.trim() || "Research");
        toast(!result.saved ? "Nothing was saved: the library couldn't be reached."
          : names.length === 1 ? "Saved “" + names[0] + "” into " + where + "."
          : "Saved " + plural(result.saved, "document") + " into " + where + ": " + names.join(", ") + ".", result.saved ? "info" : "error");
        ws.reload();
      } catch (e) {
        toast(e.message, "error");
      }
      refreshChosen();
    });
    const list = h("ul.feed-list");
    for (const item of items) {
      const id = String(item.id);
      const box2 = h("input", { type: "checkbox", "aria-label": "Choose " + String(item.name || id), onchange: () => { if (box2.checked) this.feedChosen.add(id); else this.feedChosen.delete(id); refreshChosen(); } });
      list.append(h("li.feed-item", null, box2,
        h("button.entry-open", { type: "button", onclick: () => this.open(item) }, icon("file"), h("span.entry-name", null, String(item.name || id))),
        h("span.muted", null, [formatName(item.format), day(item.updated || item.added || "")].filter(Boolean).join(" · "))));
    }
    fill(box, h("h3.feed-title", null, section ? sectionLabel(section) : key),
      items.length ? list : h("div.list-empty", null, h("p", null, "Nothing new in this feed.")),
      items.length ? h("div.feed-save", null, chosenText, h("span.spacer"), h("label", null, "Into folder ", folderInput), saveButton) : null);
  }
}
