// The editor of one flow: its steps in run order with what each reads from (add, remove,
// connect, move), the settings of the chosen step, its preview, saving and running.
import { h, clear } from "../ws/dom.js";
import { toast, confirmAction } from "../ws/feedback.js";
import { get, post } from "./prep_api.js";
import { KINDS, OTHER_SOURCES, kindOf, typeWordOf, newActivity } from "./step_kinds.js";
import { stepForm } from "./step_forms.js";
import { previewOf, SAMPLE_ROWS } from "./preview_table.js";
import { RunPanel } from "./run_panel.js";
import { ScheduleForm } from "./schedule_form.js";
import { drawFlowGraph } from "./flow_graph.js";
import { probeBox } from "./probe_box.js";

// The kinds of step in the Add list, under their group names.
function kindGroups() {
  const groups = new Map();
  for (const k of KINDS) {
    if (!groups.has(k.group)) groups.set(k.group, h("optgroup", { label: k.group }));
    groups.get(k.group).append(h("option", { value: k.type }, k.label));
  }
  return [...groups.values()];
}

function deps(activity) {
  const list = activity.dependencies ?? activity.depends_on ?? [];
  return Array.isArray(list) ? list.map(String) : [];
}

// True when the step groups or totals rows, so that a preview's numbers are of the sample only.
function totals(flow, id) {
  const a = (flow.activities || []).find((x) => String(x.operatorId) === String(id));
  return !!a && (typeWordOf(a) === "group" || !!(a.operations && a.operations.group));
}

export class FlowEditor {
  constructor(id, onBack) {
    this.id = id;
    this.flow = null;
    this.selected = null;
    this.columns = new Map();
    this.dirty = false;
    this.name = h("input.prep-flow-title", { type: "text", "aria-label": "Flow name" });
    this.name.addEventListener("input", () => { this.flow.name = this.name.value; this.touch(); });
    this.state = h("span.prep-state");
    this.saveButton = h("button", { type: "button", onclick: () => this.save() }, "Save");
    this.runs = new RunPanel(id, () => this.saveIfNeeded());
    this.schedule = new ScheduleForm(id, () => this.saveIfNeeded());
    this.steps = h("ol.prep-steps", { "aria-label": "Steps" });
    this.addType = h("select", { "aria-label": "Kind of step" }, kindGroups());
    this.detail = h("section.prep-detail", { "aria-label": "Step settings" });
    this.el = h("div.prep-editor", null,
      h("div.prep-head", null,
        h("button.prep-back", { type: "button", onclick: onBack }, "← All flows"),
        this.name, this.state, this.saveButton, this.runs.runButton),
      h("div.prep-body", null,
        h("section.prep-graph", { "aria-label": "Flow steps" },
          h("h3", null, "Steps"), (this.graph = h("div.prep-graph-wrap", { hidden: true })), this.steps,
          h("div.prep-add", null, this.addType, h("button", { type: "button", onclick: () => this.add() }, "Add step")),
          probeBox((type, settings) => this.addSource(type, settings))),
        this.detail),
      this.schedule.el,
      this.runs.el);
  }

  close() { this.runs.stop(); }

  // True when the editor may be left: nothing unsaved, or the user agrees to drop the changes.
  async mayLeave() {
    if (!this.dirty) return true;
    const leave = await confirmAction("Leave without saving?", "This flow has changes that are not saved yet. They will be lost.", "Leave without saving");
    if (leave) { this.dropped = true; this.setDirty(false); }
    return leave;
  }

  async load() {
    try {
      const flow = await get("flow", { id: this.id });
      this.schedule.show(flow.schedule, flow.schedule_text);
      delete flow.schedule_text;
      this.flow = flow;
      if (!Array.isArray(flow.activities)) flow.activities = [];
      this.name.value = String(flow.name ?? "");
      this.selected = flow.activities.length ? String(flow.activities[0].operatorId) : null;
      this.drawSteps();
      this.drawDetail();
      this.setDirty(false);
      this.runs.load();
    } catch (e) {
      this.el.replaceChildren(h("p.prep-problem", null, e.message));
    }
  }

  get activities() { return this.flow.activities.filter((a) => a && typeof a === "object"); }

  find(id) { return this.activities.find((a) => String(a.operatorId) === id); }

  touch() {
    this.changes = (this.changes || 0) + 1;
    this.setDirty(true);
  }

  setDirty(on) {
    this.dirty = on;
    this.state.textContent = on ? "Unsaved changes" : "Saved";
    this.state.classList.toggle("dirty", on);
  }

  add() {
    const kind = KINDS.find((k) => k.type === this.addType.value);
    const list = this.activities;
    // The new step reads from the picked step, else from the last one that passes rows on.
    const passes = (a) => (kindOf(a) || {}).role !== "destination";
    const picked = this.selected && this.find(this.selected);
    const from = picked && passes(picked) ? picked : list.filter(passes).pop();
    const activity = newActivity(kind, list, from ? String(from.operatorId) : null);
    this.flow.activities.push(activity);
    this.selected = activity.operatorId;
    this.touch();
    this.drawSteps();
    this.drawDetail();
  }

  // A source step made from a pasted source: it reads no other step.
  addSource(type, settings) {
    const activity = newActivity(KINDS.find((k) => k.type === type), this.activities, null);
    activity.settings = settings;
    this.flow.activities.push(activity);
    this.selected = activity.operatorId;
    this.touch();
    this.drawSteps();
    this.drawDetail();
  }

  async remove(activity) {
    const id = String(activity.operatorId);
    const users = this.activities.filter((a) => deps(a).includes(id));
    if (users.length && !(await confirmAction("Remove this step?", users.length + " other step(s) read from it and will need a new input.", "Remove"))) return;
    this.flow.activities = this.flow.activities.filter((a) => a !== activity);
    for (const a of users) a.dependencies = deps(a).filter((d) => d !== id);
    if (this.selected === id) this.selected = this.activities.length ? String(this.activities[0].operatorId) : null;
    this.touch();
    this.drawSteps();
    this.drawDetail();
  }

  move(activity, by) {
    const list = this.flow.activities;
    const at = list.indexOf(activity);
    const to = at + by;
    if (to < 0 || to >= list.length) return;
    [list[at], list[to]] = [list[to], list[at]];
    this.touch();
    this.drawSteps();
  }

  pick(id) {
    this.selected = id;
    this.drawSteps();
    this.drawDetail();
  }

  drawSteps() {
    clear(this.steps);
    const list = this.activities;
    this.graph.hidden = list.length < 2;
    this.graph.replaceChildren(drawFlowGraph(
      list.map((a) => ({ id: String(a.operatorId), name: String(a.name || a.operatorId), inputs: deps(a) })),
      this.selected, (id) => this.pick(id)));
    if (!list.length) this.steps.append(h("li.prep-hint", null, "No steps yet. Start with a source: a file or rows typed in."));
    list.forEach((a, i) => {
      const id = String(a.operatorId);
      const kind = kindOf(a);
      const from = deps(a).map((d) => { const s = this.find(d); return s ? String(s.name || d) : d; });
      const card = h("li.prep-step" + (id === this.selected ? ".selected" : ""), { dataset: { stepId: id } },
        h("button.prep-step-open", { type: "button", onclick: () => this.pick(id) },
          h("span.prep-step-name", null, String(a.name || id)),
          h("span.prep-step-kind", null, kind ? kind.label : String(a.activityType ?? a.type ?? "")),
          from.length ? h("span.prep-step-from", null, "reads " + from.join(", ")) : null),
        h("span.prep-step-tools", null,
          h("button.prep-small", { type: "button", "aria-label": "Move up", title: "Move up in the list (steps run after the steps they read from)", disabled: i === 0, onclick: () => this.move(a, -1) }, "↑"),
          h("button.prep-small", { type: "button", "aria-label": "Move down", title: "Move down in the list (steps run after the steps they read from)", disabled: i === list.length - 1, onclick: () => this.move(a, 1) }, "↓"),
          h("button.prep-small", { type: "button", "aria-label": "Remove step", onclick: () => this.remove(a) }, "×")));
      this.steps.append(card);
    });
  }

  drawDetail() {
    clear(this.detail);
    const a = this.selected && this.find(this.selected);
    if (!a) { this.detail.append(h("p.prep-hint", null, "Add a step, then pick it to change its settings.")); return; }
    const kind = kindOf(a);
    const id = String(a.operatorId);
    const name = h("input", { type: "text", value: String(a.name ?? ""), "aria-label": "Step name" });
    name.addEventListener("input", () => { a.name = name.value; this.touch(); this.drawSteps(); });
    const parts = [h("h3", null, kind ? kind.label : "Step"), h("label.prep-field", null, h("span.prep-label", null, "Name"), name)];
    if (kind ? kind.inputs !== 0 : !OTHER_SOURCES.has(typeWordOf(a))) parts.push(this.inputChoice(a, kind));
    const [first, second] = deps(a);
    const ctx = { columns: this.columns.get(first), columns2: this.columns.get(second) };
    parts.push(h("div.prep-form", null, stepForm(kind, a, () => this.touch(), ctx)));
    this.preview = h("div.prep-preview", { "aria-live": "polite" });
    parts.push(h("div.prep-preview-bar", null, h("button.primary", { type: "button", onclick: () => this.previewStep(id) }, "Preview this step")), this.preview);
    this.detail.append(...parts);
  }

  // The steps that read from `id`, directly or through other steps.
  downstreamOf(id) {
    const found = new Set();
    const walk = (from) => {
      for (const o of this.activities) {
        const oid = String(o.operatorId);
        if (!found.has(oid) && deps(o).includes(from)) { found.add(oid); walk(oid); }
      }
    };
    walk(id);
    return found;
  }

  // What the step reads from: one step, the first and second table of a join, or a list of
  // inputs (a stack of tables, an SQL query over several).
  inputChoice(a, kind) {
    const id = String(a.operatorId);
    // Steps that read from this one, directly or not, would make a loop.
    const after = this.downstreamOf(id);
    const others = this.activities.filter((o) => String(o.operatorId) !== id && !after.has(String(o.operatorId)) &&
      (kindOf(o) || {}).role !== "destination");
    const picker = (value, label, onPick) => {
      const select = h("select", { "aria-label": label },
        h("option", { value: "" }, "Pick a step"),
        others.map((o) => h("option", { value: String(o.operatorId) }, String(o.name || o.operatorId))));
      select.value = value || "";
      select.addEventListener("change", () => onPick(select.value));
      return select;
    };
    const store = (list, keepRepeats = false) => {
      a.dependencies = list.filter((d, i) => d && (keepRepeats || list.indexOf(d) === i));
      delete a.depends_on;
      this.touch();
      this.drawSteps();
    };
    const current = deps(a);
    const inputs = kind ? kind.inputs : 1;
    if (inputs === 2) {
      // A step may be joined with itself, so the two tables are kept as they are picked.
      const pick = (slot) => (v) => { const list = deps(a).slice(0, 2); while (list.length < 2) list.push(""); list[slot] = v; store(list, true); this.drawDetail(); };
      return h("div.prep-inputs", null,
        h("label.prep-field", null, h("span.prep-label", null, "First table"), picker(current[0], "First table", pick(0))),
        h("label.prep-field", null, h("span.prep-label", null, "Second table"), picker(current[1], "Second table", pick(1))));
    }
    if (inputs === "many") {
      const rows = (current.length ? current : [""]).map((d, i) => h("div.prep-condition", null,
        picker(d, "Input " + (i + 1), (v) => { const list = deps(a); list[i] = v; store(list); this.drawDetail(); }),
        i > 0 ? h("button.prep-small", { type: "button", "aria-label": "Remove this input",
          onclick: () => { const list = deps(a); list.splice(i, 1); store(list); this.drawDetail(); } }, "×") : null));
      const more = h("button", { type: "button", onclick: () => {
        const free = others.find((o) => !current.includes(String(o.operatorId)));
        if (!free) { toast("Every other step is already an input."); return; }
        store([...current, String(free.operatorId)]);
        this.drawDetail();
      } }, "+ Input");
      return h("div.prep-inputs", null, h("span.prep-label", null, "Reads from"), rows, more);
    }
    return h("label.prep-field", null, h("span.prep-label", null, "Reads from"),
      picker(current[0], "Reads from", (v) => { const rest = deps(a).slice(1); store(v ? [v, ...rest.filter((d) => d !== v)] : rest); }));
  }

  async previewStep(id) {
    const box = this.preview;
    box.replaceChildren(h("p.prep-hint", null, "Running the steps up to this one…"));
    try {
      const result = await post("preview", { flow: this.flow, id: this.flow.id, until: id, sample: SAMPLE_ROWS });
      for (const [sid, info] of Object.entries(result.steps || {})) if (info.columns) this.columns.set(sid, info.columns);
      if (box !== this.preview) return;
      if (result.error && !(result.steps || {})[id]) {
        box.replaceChildren(h("div.prep-step-error", { role: "alert" }, h("strong", null, "The flow can't run"), h("p", null, String(result.error))));
        return;
      }
      const steps = result.steps || {};
      const failed = Object.values(steps).find((s) => s.status === "failed");
      if (!steps[id] && failed) {
        box.replaceChildren(h("div.prep-step-error", { role: "alert" },
          h("strong", null, "An earlier step failed: " + String(failed.name || failed.id)), h("p", null, String(failed.error || ""))));
        return;
      }
      box.replaceChildren(previewOf(steps[id], { aggregate: totals(this.flow, id) }));
    } catch (e) {
      if (box === this.preview) box.replaceChildren(h("div.prep-step-error", { role: "alert" }, h("p", null, e.message)));
    }
  }

  async save() {
    const mark = this.changes || 0;
    try {
      const saved = await post("flow", { flow: this.flow });
      delete saved.schedule_text;
      if ((this.changes || 0) !== mark) {
        // Edited while the save was on its way: keep the edits, take only what the store added.
        for (const key of ["id", "created", "updated"]) this.flow[key] = saved[key];
        toast("Flow saved. Your latest changes are not saved yet.");
        return true;
      }
      this.flow = saved;
      if (!Array.isArray(saved.activities)) saved.activities = [];
      this.setDirty(false);
      toast("Flow saved.");
      this.drawSteps();
      this.drawDetail();
      return true;
    } catch (e) {
      toast(e.message, "error");
      return false;
    }
  }

  async saveIfNeeded() { return this.dirty ? this.save() : true; }
}
