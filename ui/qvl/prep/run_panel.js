// Running a flow: the Run button, the live progress of the run while it goes (polled from the
// run record), and the flow's recent runs with the details of one.
import { h, clear } from "../ws/dom.js";
import { toast } from "../ws/feedback.js";
import { get, post } from "./prep_api.js";
import { whenText, msText, countText } from "./prep_format.js";

const POLL_MS = 1000;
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
      const tr = h("tr.prep-run." + String(run.status), { dataset: { runId: String(run.id) }, tabIndex: 0, onclick: () => this.open(run.id) },
        h("td", null, whenText(run.started)),
        h("td.prep-run-status", { title: run.error ? String(run.error) : null }, STATUS_WORDS[run.status] || String(run.status)),
        h("td", null, run.rows !== undefined && run.rows !== null ? String(run.rows) : ""),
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
    this.live.replaceChildren(
      h("p.prep-live-head." + String(record.status), null, head + (record.ms !== undefined ? " " + msText(record.ms) : "")),
      record.error && !running ? h("p.prep-problem", { role: "alert" }, String(record.error)) : null,
      this.stepLines(order, steps));
  }

  stepLines(order, steps) {
    return h("ul.prep-live-steps", null, order.map((id) => {
      const info = steps[id] || {};
      const bits = [String(info.name || id), STATUS_WORDS[info.status] || String(info.status || "waiting")];
      if (info.row_count !== undefined) bits.push(countText(info.row_count, "row", "rows"));
      if (info.rows_written !== undefined) bits.push(countText(info.rows_written, "row", "rows") + " saved");
      if (info.path) bits.push(String(info.path));
      return h("li.prep-live-step." + String(info.status || "waiting"), null, bits.join(" · "),
        info.error ? h("span.prep-problem", null, " " + String(info.error)) : null);
    }));
  }

  async open(runId) {
    try {
      const record = await get("run", { flow: this.flowId, id: runId });
      this.details.replaceChildren(h("h4", null, "Run of " + whenText(record.started)),
        record.error ? h("p.prep-problem", null, String(record.error)) : null,
        this.stepLines(Object.keys(record.steps || {}), record.steps || {}));
    } catch (e) {
      toast(e.message, "error");
    }
  }
}
