// The folders side bar: "All documents", the My folder with its sub-folders, and each linked
// folder with its sub-folders, each with the number of documents below it. A tree (role tree)
// with one keyboard stop: Up and Down move, Right opens, Left closes, Enter shows the folder,
// Delete asks to remove it.
import { h, icon, clear } from "./dom.js";
import { count } from "./format.js";

export const ALL = "*";
export const MY = "my:";

// Which node a key names: ALL, MY, or "path:" followed by a folder path.
export function pathOfKey(key) {
  return key.startsWith("path:") ? key.slice(5) : null;
}

// Whether a document record is shown under the node `key`; `isLinked(label)` tells linked
// folders' labels from the My folder's sub-folders.
export function matches(key, record, isLinked) {
  if (key === ALL) return true;
  const folder = record.folder_path || "";
  if (key === MY) return !folder || !isLinked(folder.split("/")[0]);
  const path = pathOfKey(key);
  return folder === path || folder.startsWith(path + "/");
}

function buildNodes(folders, linkedLabels) {
  const nodes = new Map();  // folder path → {path, name, children: [], linked}
  const node = (path) => {
    let n = nodes.get(path);
    if (!n) {
      const at = path.lastIndexOf("/");
      n = { path, name: at >= 0 ? path.slice(at + 1) : path, children: [], parent: at >= 0 ? path.slice(0, at) : "" };
      nodes.set(path, n);
      if (n.parent) node(n.parent).children.push(n);
    }
    return n;
  };
  for (const f of folders) if (f) node(f);
  for (const label of linkedLabels) node(label);
  const tops = [...nodes.values()].filter((n) => !n.parent);
  const byName = (a, b) => a.name.localeCompare(b.name, undefined, { numeric: true, sensitivity: "base" });
  for (const n of nodes.values()) n.children.sort(byName);
  const linked = linkedLabels.map((label) => nodes.get(label));
  const mine = tops.filter((n) => !linkedLabels.includes(n.path)).sort(byName);
  return { mine, linked };
}

export class FolderTree {
  // onSelect(key), onDelete(key) are called when the user picks or asks to remove a folder.
  constructor({ onSelect, onDelete }) {
    this.onSelect = onSelect;
    this.onDelete = onDelete;
    this.selected = ALL;
    this.open = new Set([MY]);
    this.counts = new Map();
    this.el = h("nav.tree", { "aria-label": "Folders" });
    this.el.addEventListener("keydown", (e) => this.keydown(e));
  }

  // folders: the scan's folder paths; linkedLabels: labels of linked folders; documents: records.
  update(folders, linkedLabels, documents, isLinked) {
    const counts = new Map([[ALL, documents.length], [MY, 0]]);
    for (const d of documents) {
      const folder = d.folder_path || "";
      if (!folder || !isLinked(folder.split("/")[0])) counts.set(MY, counts.get(MY) + 1);
      let at = -1;
      do {
        at = folder.indexOf("/", at + 1);
        const prefix = at < 0 ? folder : folder.slice(0, at);
        if (prefix) counts.set("path:" + prefix, (counts.get("path:" + prefix) || 0) + 1);
      } while (at >= 0);
    }
    this.counts = counts;
    this.nodes = buildNodes(folders, linkedLabels);
    this.render();
  }

  select(key) {
    this.selected = key;
    const path = pathOfKey(key);
    if (path) {  // open the folders above it
      let at = path.indexOf("/");
      while (at >= 0) { this.open.add("path:" + path.slice(0, at)); at = path.indexOf("/", at + 1); }
    }
    this.render();
  }

  item(key, label, depth, { children, kind, iconName }) {
    const hasChildren = children && children.length > 0;
    const expanded = hasChildren && this.open.has(key);
    const n = this.counts.get(key) || 0;
    const row = h("div.tree-row" + (key === this.selected ? ".selected" : ""), {
      role: "treeitem",
      tabIndex: key === this.selected ? 0 : -1,
      "aria-selected": key === this.selected ? "true" : "false",
      "aria-expanded": hasChildren ? String(expanded) : null,
      "aria-level": String(depth + 1),
      dataset: { key, kind: kind || "" },
      onclick: (e) => {
        if (e.target.closest(".tree-twisty")) { this.toggle(key); return; }
        this.choose(key);
      },
    },
    h("span.tree-twisty", { "aria-hidden": "true", style: "margin-left:" + depth * 14 + "px" }, hasChildren ? (expanded ? "▾" : "▸") : ""),
    icon(iconName || "folder"),
    h("span.tree-name", { title: label }, label),
    h("span.tree-count", null, n ? count(n) : ""));
    const wrap = [row];
    if (expanded) {
      const group = h("div", { role: "group" });
      for (const child of children) group.append(...this.nodeItems(child, depth + 1, kind));
      wrap.push(group);
    }
    return wrap;
  }

  nodeItems(node, depth, kind) {
    return this.item("path:" + node.path, node.name, depth, { children: node.children, kind });
  }

  render() {
    if (!this.nodes) return;
    const hadFocus = this.el.contains(document.activeElement);
    const root = h("div", { role: "tree", "aria-label": "Folders" });
    root.append(...this.item(ALL, "All documents", 0, { iconName: "file" }));
    root.append(...this.item(MY, "My Veltrada", 0, { children: this.nodes.mine, kind: "my", iconName: "folder" }));
    if (this.nodes.linked.length) {
      root.append(h("div.tree-heading", { role: "presentation" }, "Linked folders"));
      for (const n of this.nodes.linked) {
        root.append(...this.item("path:" + n.path, n.name, 0, { children: n.children, kind: "linked", iconName: "link" }));
      }
    }
    clear(this.el).append(h("h2.side-title", null, "Folders"), root);
    if (hadFocus) this.focusSelected();
  }

  rows() {
    return [...this.el.querySelectorAll(".tree-row")];
  }

  focusSelected() {
    const row = this.rows().find((r) => r.dataset.key === this.selected) || this.rows()[0];
    if (row) row.focus();
  }

  choose(key) {
    this.select(key);
    this.focusSelected();
    this.onSelect(key);
  }

  toggle(key) {
    if (this.open.has(key)) this.open.delete(key);
    else this.open.add(key);
    this.render();
    const row = this.rows().find((r) => r.dataset.key === key);
    if (row) row.focus();
  }

  keydown(event) {
    const row = event.target.closest(".tree-row");
    if (!row) return;
    const rows = this.rows();
    const at = rows.indexOf(row);
    const key = row.dataset.key;
    const focus = (r) => { if (r) { rows.forEach((x) => { x.tabIndex = -1; }); r.tabIndex = 0; r.focus(); } };
    switch (event.key) {
      case "ArrowDown": focus(rows[at + 1]); break;
      case "ArrowUp": focus(rows[at - 1]); break;
      case "Home": focus(rows[0]); break;
      case "End": focus(rows[rows.length - 1]); break;
      case "ArrowRight":
        if (row.getAttribute("aria-expanded") === "false") this.toggle(key);
        else focus(rows[at + 1]);
        break;
      case "ArrowLeft":
        if (row.getAttribute("aria-expanded") === "true") this.toggle(key);
        break;
      case "Enter": case " ": this.choose(key); break;
      case "Delete": this.onDelete(key, row.dataset.kind); break;
      default: return;
    }
    event.preventDefault();
  }
}
