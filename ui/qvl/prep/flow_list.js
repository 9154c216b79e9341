// The list of saved flows with their last run and schedule; new, rename, duplicate, export,
// import and delete.
import { h, clear } from "../ws/dom.js";
import { toast, confirmAction } from "../ws/feedback.js";
import { get, post } from "./prep_api.js";
import { whenText, scheduleSummary } from "./prep_format.js";
import { exportFlow, importFile, duplicateFlow } from "./flow_files.js";
import { ConnectionsPanel } from "./connections_panel.js";
import { templatePicker } from "./template_picker.js";

export class FlowList {
  constructor(onOpen) {
    this.onOpen = onOpen;
    this.rows = h("tbody");
    this.empty = h("p.prep-empty", { hidden: true },
      "No flows yet. A flow reads rows from a file, changes them step by step and saves the result. Press New flow to start.");
    this.newName = h("input.prep-new-name", { type: "text", placeholder: "Name of the new flow", "aria-label": "Name of the new flow" });
    const form = h("form.prep-new", { onsubmit: (e) => { e.preventDefault(); this.create(); } },
      this.newName, h("button.primary", { type: "submit" }, "New flow"));
    this.picker = h("input.prep-import-file", { type: "file", accept: ".json,application/json", hidden: true,
      "aria-label": "Flow file to import", onchange: () => this.importPicked() });
    const importButton = h("button", { type: "button", onclick: () => this.picker.click() }, "Import a flow file");
    this.notices = h("section.prep-notices", { hidden: true, "aria-label": "Notices", role: "status" });
    this.el = h("div.prep-list", null,
      h("div.prep-head", null, h("h2", null, "Prep data"), form, importButton, this.picker),
      templatePicker((t) => this.create(t)),
      this.notices,
      h("table.prep-flows", null,
        h("thead", null, h("tr", null, h("th", null, "Flow"), h("th", null, "Steps"), h("th", null, "Last run"),
          h("th", null, "Schedule"), h("th", null, ""))),
        this.rows),
      this.empty,
      (this.connections = new ConnectionsPanel()).el);
  }

  async load() {
    this.connections.load();
    return this.refresh();
  }

  // The flows' last and next runs and the notices again (the connections, which may be being
  // edited, are left as they are).
  // `periodic`: a look of the timer, which leaves a name being typed alone.
  async refresh(periodic = false) {
    if (periodic && this.rows.querySelector(".prep-rename")) return;
    try {
      this.loadNotices();
      const answer = await get("flows");
      this.draw(answer.flows || [], new Set(answer.running || []));
    } catch (e) {
      toast(e.message, "error");
    }
  }

  // Runs that failed since the program started (the scheduler keeps the last few), newest
  // first, each with a way to its flow.
  async loadNotices() {
    let notices = [];
    try { notices = (await get("notices")).notices || []; } catch { notices = []; }
    clear(this.notices);
    this.notices.hidden = notices.length === 0;
    if (!notices.length) return;
    this.notices.append(h("h3", null, "Runs that failed"));
    for (const n of notices.slice(0, 10)) {
      this.notices.append(h("p.prep-notice", null,
        h("a", { href: "#prep/" + encodeURIComponent(String(n.flow_id ?? "")) }, String(n.flow_name || n.flow_id || "A flow")),
        " failed" + (n.at ? " " + whenText(n.at) : "") + ": " + String(n.error || "no reason given")));
    }
  }

  draw(flows, running) {
    clear(this.rows);
    this.empty.hidden = flows.length > 0;
    for (const flow of flows) this.rows.append(this.row(flow, running.has(flow.id)));
  }

  row(flow, running) {
    const last = flow.last_run;
    let lastText = "Never run";
    if (running) lastText = "Running now";
    else if (last) lastText = (last.status === "done" ? "Succeeded " : last.status === "failed" ? "Failed " : String(last.status) + " ") + whenText(last.started);
    const name = h("a.prep-flow-name", { href: "#prep/" + encodeURIComponent(flow.id) }, String(flow.name));
    const cell = h("td", null, name);
    const tr = h("tr", { dataset: { flowId: String(flow.id) } },
      cell,
      h("td", null, String(flow.steps ?? 0)),
      h("td.prep-last" + (last && last.status === "failed" ? ".failed" : ""), { title: last && last.error ? String(last.error) : null }, lastText),
      h("td.prep-sched", null, scheduleSummary(flow.schedule, flow.schedule_text)),
      h("td.prep-actions", null,
        h("button", { type: "button", onclick: () => this.rename(flow, cell, name) }, "Rename"),
        h("button", { type: "button", onclick: () => this.duplicate(flow) }, "Duplicate"),
        h("button", { type: "button", onclick: () => this.exportOne(flow) }, "Export"),
        h("button.danger", { type: "button", onclick: () => this.remove(flow) }, "Delete")));
    return tr;
  }

  // A new flow, empty or made of a starter template's steps.
  async create(template) {
    const name = this.newName.value.trim() || (template ? String(template.name) : "Untitled flow");
    try {
      const saved = await post("flow", { flow: { name, activities: template ? template.activities : [], schedule: {} } });
      this.newName.value = "";
      this.onOpen(saved.id);
    } catch (e) {
      toast(e.message, "error");
    }
  }

  rename(flow, cell, link) {
    const input = h("input.prep-rename", { type: "text", value: String(flow.name), "aria-label": "New name" });
    const done = async (keep) => {
      const name = input.value.trim();
      if (keep && name && name !== flow.name) {
        try {
          const stored = await get("flow", { id: flow.id });
          delete stored.schedule_text;
          stored.name = name;
          await post("flow", { flow: stored });
        } catch (e) {
          toast(e.message, "error");
        }
      }
      this.load();
    };
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") { e.preventDefault(); done(true); }
      if (e.key === "Escape") { e.preventDefault(); done(false); }
    });
    cell.replaceChildren(input);
    input.focus();
    input.select();
  }

  async exportOne(flow) {
    try {
      await exportFlow(flow);
    } catch (e) {
      toast(e.message, "error");
    }
  }

  async duplicate(flow) {
    try {
      await duplicateFlow(flow);
      toast("Flow copied. Passwords and keys are not copied: enter them again in the copy.");
    } catch (e) {
      toast(e.message, "error");
    }
    this.load();
  }

  async importPicked() {
    const file = this.picker.files && this.picker.files[0];
    this.picker.value = "";
    if (!file) return;
    try {
      const saved = await importFile(file);
      this.onOpen(saved.id);
    } catch (e) {
      toast(e.message, "error");
    }
  }

  async remove(flow) {
    const yes = await confirmAction("Delete this flow?", "“" + flow.name + "” and the record of its runs are deleted. Files it saved stay.", "Delete");
    if (!yes) return;
    try {
      await post("flow/delete", { id: flow.id });
      toast("Flow deleted.");
    } catch (e) {
      toast(e.message, "error");
    }
    this.load();
  }
}
