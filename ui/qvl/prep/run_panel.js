// Running a flow: the Run button, the live progress of the run while it goes (polled from the
// run record), and the flow's recent runs with the details of one.
import { h, clear, fill } from "../ws/dom.js";
import { toast } from "../ws/feedback.js";
import { get, post } from "./prep_api.js";
import { whenText, msText, countText } from "./prep_format.js";

const POLL_MS = 1000;

// A run's row counts as the user reads them: {read, written} (either may be missing) or one
// number; nothing for a run that reported none.
export function rowsText(rows) {
  if (typeof rows === "number") return countText(rows, "row", "rows");
  if (!rows || typeof rows !== "object") return "";
  const parts = [];
  if (typeof rows.read === "number") parts.push(rows.read.toLocaleString() + " read");
  if (typeof rows.written === "number") parts.push(rows.written.toLocaleString() + " written");
  if (typeof rows.rejected === "number" && rows.rejected) parts.push(rows.rejected.toLocaleString() + " rejected");
  return parts.join(", ");
}

// True when a finished run saved nothing anywhere: no step wrote rows or a file.
function savedNothing(record, steps) {
  if (record.status !== "done") return false;
  if (record.rows && typeof record.rows === "object" && typeof record.rows.written === "number") return false;
  return !Object.values(steps).some((s) => s && (typeof s.rows_written === "number" || s.path));
}

const NOTHING_SAVED = "Nothing was saved: this flow has no step that saves its rows. Add a Save step to keep the result.";

const shown = (value) => (value === null || value === undefined ? "" : String(value));
const STATUS_WORDS = { done: "Succeeded", failed: "Failed", running: "Running", retrying: "Retrying" };

export class RunPanel {
  constructor(flowId, beforeRun) {
    this.flowId = flowId;
    this.beforeRun = beforeRun;
    this.timer = 0;
    this.runButton = h("button.primary", { type: "button", onclick: () => this.run() }, "Run");
    this.live = h("div.prep-live", { "aria-live": "polite" });
    this.list = h("tbody");
    this.details = h("div.prep-run-details");
    this.el = h("section.prep-runs", { "aria-label": "Runs" },
      h("h3", null, "Runs"), this.live,
      h("table.prep-run-list", null,
        h("thead", null, h("tr", null, h("th", null, "Started"), h("th", null, "Result"), h("th", null, "Rows"), h("th", null, "Took"), h("th", null, "How"))),
        this.list),
      this.details);
  }

  stop() { clearTimeout(this.timer); this.timer = 0; }

  // A look again while the screen is open: a scheduled run shows without a reload.
  refresh() {
    if (!this.timer) this.load();
  }

  async load() {
    try {
      const answer = await get("runs", { flow: this.flowId, limit: 20 });
      this.drawList(answer.runs || []);
      const current = (answer.runs || []).find((r) => r.status === "running" || r.status === "retrying");
      if (current && !this.timer) this.follow(current.id);
    } catch (e) {
      toast(e.message, "error");
    }
  }

  drawList(runs) {
    clear(this.list);
    if (!runs.length) this.list.append(h("tr", null, h("td.prep-hint", { colSpan: 5 }, "This flow has not run yet.")));
    for (const run of runs) {
      const tr = h("tr.prep-run." + (shown(run.status) || "unknown"), { dataset: { runId: shown(run.id) }, tabIndex: 0, onclick: () => this.open(run.id) },
        h("td", null, whenText(run.started)),
        h("td.prep-run-status", { title: run.error ? shown(run.error) : null }, STATUS_WORDS[run.status] || shown(run.status)),
        h("td.prep-run-rows", null, rowsText(run.rows)),
        h("td", null, msText(run.ms)),
        h("td", null, run.trigger === "schedule" ? "On schedule" : "By hand"));
      this.list.append(tr);
    }
  }

  async run() {
    if (!(await this.beforeRun())) return;
    this.runButton.disabled = true;
    try {
      const answer = await post("run", { id: this.flowId });
      this.follow(answer.run.id);
    } catch (e) {
      this.runButton.disabled = false;
      toast(e.message, "error");
    }
  }

  // Polls the run record until it has finished, drawing each step's progress.
  follow(runId) {
    this.stop();
    this.runButton.disabled = true;
    const tick = async () => {
      let record;
      try {
        record = await get("run", { flow: this.flowId, id: runId });
      } catch (e) {
        this.runButton.disabled = false;
        this.live.replaceChildren(h("p.prep-problem", null, e.message));
        return;
      }
      this.drawLive(record);
      if (record.status === "running" || record.status === "retrying") {
        this.timer = setTimeout(tick, POLL_MS);
        return;
      }
      this.timer = 0;
      this.runButton.disabled = false;
      this.load();
    };
    tick();
  }

  drawLive(record) {
    const running = record.status === "running" || record.status === "retrying";
    const steps = (record.live && record.live.steps) || record.steps || {};
    const order = (record.live && record.live.order) || Object.keys(steps);
    // A run whose database waits for another flow's says so until its first step begins.
    const waiting = running && record.live && record.live.waiting ? " " + String(record.live.waiting) : "";
    const head = running ? "Running…" + waiting : record.status === "done" ? "The run succeeded." : "The run failed.";
    fill(this.live,
      h("p.prep-live-head." + shown(record.status), null, head + (typeof record.ms === "number" ? " " + msText(record.ms) : "")),
      record.error && !running ? h("p.prep-problem", { role: "alert" }, shown(record.error)) : null,
      savedNothing(record, steps) ? h("p.prep-hint.prep-nothing-saved", null, NOTHING_SAVED) : null,
      this.stepLines(order, steps));
  }

  stepLines(order, steps) {
    return h("ul.prep-live-steps", null, order.map((id) => {
      const info = steps[id] || {};
      const bits = [shown(info.name || id), STATUS_WORDS[info.status] || shown(info.status || "waiting")];
      if (typeof info.rows_read === "number") bits.push(countText(info.rows_read, "row", "rows") + " read");
      else if (typeof info.row_count === "number") bits.push(countText(info.row_count, "row", "rows"));
      if (typeof info.rows_written === "number") bits.push(countText(info.rows_written, "row", "rows") + " saved");
      if (info.path) bits.push(shown(info.path));
      return h("li.prep-live-step." + shown(info.status || "waiting"), null, bits.join(" · "),
        info.error ? h("span.prep-problem", null, " " + shown(info.error)) : null);
    }));
  }

  async open(runId) {
    try {
      const record = await get("run", { flow: this.flowId, id: runId });
      const steps = record.steps || {};
      fill(this.details, h("h4", null, "Run of " + whenText(record.started)),
        record.error ? h("p.prep-problem", null, shown(record.error)) : null,
        rowsText(record.rows) ? h("p.prep-hint", null, "Rows: " + rowsText(record.rows)) : null,
        savedNothing(record, steps) ? h("p.prep-hint.prep-nothing-saved", null, NOTHING_SAVED) : null,
        this.stepLines(Array.isArray(record.order) ? record.order : Object.keys(steps), steps));
    } catch (e) {
      toast(e.message, "error");
    }
  }
}
