// A list that draws only the rows in view, so that 20,000 documents scroll as fast as 20.
// Rows have one fixed height; row elements are reused as the list scrolls. The list is one
// keyboard stop (role listbox): arrows, Page Up/Down, Home and End move the cursor row, Enter
// opens it, and the caller may take other keys (Delete, Space).
import { h, perFrame } from "./dom.js";

let lists = 0;

export class VirtualList {
  // options: rowHeight (px), key(item) → unique text, renderRow(rowEl, item, index),
  // onOpen(item, how) with how "click", "keyboard" (cursor moved) or "enter",
  // onKey(event, item) → true when it handled the key, label (accessible name).
  constructor(options) {
    this.options = options;
    this.rowHeight = options.rowHeight || 32;
    this.items = [];
    this.cursor = -1;
    this.selectedKey = null;
    this.prefix = "vl" + ++lists + "_";
    this.pool = [];
    this.spacer = h("div.vlist-spacer");
    this.el = h("div.vlist", {
      role: "listbox",
      tabIndex: 0,
      "aria-label": options.label || "List",
    }, this.spacer);
    this.draw = perFrame(() => this.render());
    this.el.addEventListener("scroll", () => this.draw(), { passive: true });
    this.el.addEventListener("keydown", (e) => this.keydown(e));
    this.el.addEventListener("click", (e) => this.click(e));
    this.el.addEventListener("dblclick", (e) => {
      const index = this.indexAt(e);
      if (index >= 0) this.options.onOpen && this.options.onOpen(this.items[index], "enter");
    });
    this.el.addEventListener("focus", () => {
      if (this.cursor < 0 && this.items.length) this.moveTo(0, false);
    });
    new ResizeObserver(() => this.draw()).observe(this.el);
  }

  // Replaces the items, keeping the cursor on the same item when it is still there.
  setItems(items) {
    const keyOf = this.options.key;
    const cursorKey = this.cursor >= 0 && this.items[this.cursor] ? keyOf(this.items[this.cursor]) : null;
    this.items = items;
    this.cursor = -1;
    if (cursorKey !== null) {
      const again = items.findIndex((item) => keyOf(item) === cursorKey);
      this.cursor = again;
    }
    this.spacer.style.height = items.length * this.rowHeight + "px";
    for (const row of this.pool) row._item = undefined;
    this.render();
  }

  // Marks the item with this key as the open one (and puts the cursor on it when listed).
  select(key, reveal = true) {
    this.selectedKey = key;
    const index = key === null ? -1 : this.items.findIndex((item) => this.options.key(item) === key);
    if (index >= 0) {
      this.cursor = index;
      if (reveal) this.reveal(index);
    }
    this.render();
  }

  scrollToTop() {
    this.el.scrollTop = 0;
  }

  // Draws the marks (cursor, open item) again; row contents are redrawn only when their item
  // changes, so that a click in progress keeps its target.
  refresh() {
    this.render();
  }

  indexAt(event) {
    const row = event.target.closest(".vrow");
    return row && row.parentNode === this.el ? Number(row.dataset.index) : -1;
  }

  click(event) {
    const index = this.indexAt(event);
    if (index < 0) return;
    if (event.target.closest("button, input, a")) return;  // the row's own controls act alone
    this.cursor = index;
    this.selectedKey = this.options.key(this.items[index]);
    this.refresh();
    this.options.onOpen && this.options.onOpen(this.items[index], "click");
  }

  keydown(event) {
    const item = this.cursor >= 0 ? this.items[this.cursor] : undefined;
    if (this.options.onKey && item !== undefined && this.options.onKey(event, item)) {
      event.preventDefault();
      return;
    }
    const page = Math.max(1, Math.floor(this.el.clientHeight / this.rowHeight) - 1);
    const moves = {
      ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page,
      Home: -Infinity, End: Infinity,
    };
    if (event.key in moves && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      if (!this.items.length) return;
      const from = this.cursor < 0 ? -1 : this.cursor;
      let to = from + moves[event.key];
      if (!isFinite(to)) to = to > 0 ? this.items.length - 1 : 0;
      this.moveTo(Math.max(0, Math.min(this.items.length - 1, to)), true);
    } else if (event.key === "Enter" && item !== undefined) {
      event.preventDefault();
      this.selectedKey = this.options.key(item);
      this.refresh();
      this.options.onOpen && this.options.onOpen(item, "enter");
    }
  }

  moveTo(index, open) {
    this.cursor = index;
    this.reveal(index);
    if (open) this.selectedKey = this.options.key(this.items[index]);
    this.refresh();
    if (open && this.options.onOpen) this.options.onOpen(this.items[index], "keyboard");
  }

  reveal(index) {
    const top = index * this.rowHeight;
    const view = this.el.clientHeight;
    const header = this.options.stickyHeight || 0;
    if (top < this.el.scrollTop + header) this.el.scrollTop = top - header;
    else if (top + this.rowHeight > this.el.scrollTop + view) this.el.scrollTop = top + this.rowHeight - view;
  }

  current() {
    return this.cursor >= 0 ? this.items[this.cursor] : undefined;
  }

  render() {
    const total = this.items.length;
    const view = this.el.clientHeight || 600;
    const overscan = 6;
    const first = Math.max(0, Math.floor(this.el.scrollTop / this.rowHeight) - overscan);
    const last = Math.min(total, Math.ceil((this.el.scrollTop + view) / this.rowHeight) + overscan);
    const needed = Math.max(0, last - first);
    while (this.pool.length < needed) {
      const row = h("div.vrow", { role: "option" });
      row.style.height = this.rowHeight + "px";
      this.pool.push(row);
      this.el.append(row);
    }
    const keyOf = this.options.key;
    for (let slot = 0; slot < this.pool.length; slot++) {
      const row = this.pool[slot];
      const index = first + slot;
      if (slot >= needed) {
        if (!row.hidden) { row.hidden = true; row.removeAttribute("id"); }
        continue;
      }
      const item = this.items[index];
      row.hidden = false;
      row.style.transform = "translateY(" + index * this.rowHeight + "px)";
      row.dataset.index = String(index);
      row.id = this.prefix + index;
      row.setAttribute("aria-posinset", String(index + 1));
      row.setAttribute("aria-setsize", String(total));
      const selected = this.selectedKey !== null && keyOf(item) === this.selectedKey;
      row.classList.toggle("selected", selected);
      row.classList.toggle("cursor", index === this.cursor);
      row.setAttribute("aria-selected", selected ? "true" : "false");
      if (row._item !== item) {
        row._item = item;
        this.options.renderRow(row, item, index);
      }
    }
    if (this.cursor >= 0 && this.cursor >= first && this.cursor < last) {
      this.el.setAttribute("aria-activedescendant", this.prefix + this.cursor);
    } else {
      this.el.removeAttribute("aria-activedescendant");
    }
  }
}
