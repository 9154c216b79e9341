// The Prep data screen: the list of flows, and the editor of one flow, switched inside the
// view's section (#prep for the list, #prep/<flow id> for one flow). An editor with unsaved
// changes asks before it is left, whether for the list, another flow, another view of the page
// or another page.
import { FlowList } from "./flow_list.js";
import { FlowEditor } from "./flow_editor.js";

const REFRESH_MS = 10000;

export class PrepView {
  constructor(el) {
    this.el = el;
    this.list = new FlowList((id) => this.openFlow(id));
    this.editor = null;
    this.shown = null;  // the hash this view last showed
    window.addEventListener("hashchange", () => this.route());
    window.addEventListener("beforeunload", (e) => {
      if (this.editor && this.editor.dirty) { e.preventDefault(); e.returnValue = ""; }
    });
    this.route();
    // Runs happen on schedule while the screen is open: the list's last and next runs and a
    // flow's runs are looked at again now and then while they are in view.
    setInterval(() => this.refresh(), REFRESH_MS);
  }

  refresh() {
    if (this.el.hidden || document.visibilityState !== "visible" || !this.shown) return;
    if (this.editor) this.editor.runs.refresh();
    else this.list.refresh(true);
  }

  reset() {
    if (this.editor) { this.editor.close(); this.editor = null; }
    this.shown = null;
    this.el.replaceChildren();
  }

  openFlow(id) {
    location.hash = "#prep/" + encodeURIComponent(id);
  }

  async route() {
    const hash = location.hash;
    if (hash === this.shown || this.asking) return;
    if (this.editor && this.editor.dirty) {
      const from = this.shown;
      this.asking = true;
      const leave = await this.editor.mayLeave().finally(() => { this.asking = false; });
      if (!leave) {
        // Back to the editor: the view switch follows the hash there too.
        if (location.hash !== from) location.hash = from;
        return;
      }
      // Moved on again while asking (even back to this editor): start from where the page is now.
      if (location.hash !== hash) { this.reset(); this.route(); return; }
    }
    const parts = hash.replace(/^#/, "").split("/");
    if (parts[0] !== "prep") {
      // Another view: a clean editor stays as it is, hidden; dropped changes go with their editor.
      if (this.editor && this.editor.dropped) this.reset();
      return;
    }
    const id = parts[1] ? decodeURIComponent(parts[1]) : "";
    this.reset();
    this.shown = hash;
    if (id) {
      this.editor = new FlowEditor(id, () => { location.hash = "#prep"; });
      this.el.replaceChildren(this.editor.el);
      this.editor.load();
    } else {
      this.el.replaceChildren(this.list.el);
      this.list.load();
    }
  }
}
