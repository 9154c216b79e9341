// The Prep data screen: the list of flows, and the editor of one flow, switched inside the
// view's section (#prep for the list, #prep/<flow id> for one flow).
import { FlowList } from "./flow_list.js";
import { FlowEditor } from "./flow_editor.js";

export class PrepView {
  constructor(el) {
    this.el = el;
    this.list = new FlowList((id) => this.openFlow(id));
    this.editor = null;
    window.addEventListener("hashchange", () => this.route());
    this.route();
  }

  openFlow(id) {
    location.hash = "#prep/" + encodeURIComponent(id);
  }

  route() {
    const parts = location.hash.replace(/^#/, "").split("/");
    if (parts[0] !== "prep") return;
    const id = parts[1] ? decodeURIComponent(parts[1]) : "";
    if (this.editor) { this.editor.close(); this.editor = null; }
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
