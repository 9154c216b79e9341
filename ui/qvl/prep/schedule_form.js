// The schedule of a saved flow: on or off, how often, at what time; the description shown is
// the one the server gives back for what it saved.
import { h } from "../ws/dom.js";
import { toast } from "../ws/feedback.js";
import { post } from "./prep_api.js";

const EVERY = [
  { value: "minute", label: "minutes" }, { value: "hour", label: "hours" }, { value: "day", label: "days" },
  { value: "week", label: "weeks" }, { value: "month", label: "months" },
];
const DAYS = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"];

export class ScheduleForm {
  constructor(flowId, beforeSave) {
    this.flowId = flowId;
    this.beforeSave = beforeSave;
    this.enabled = h("input", { type: "checkbox", "aria-label": "Run by itself" });
    this.interval = h("input",
      { type: "number", min: "1", max: "10000", step: "1", value: "1", "aria-label": "Every how many" });
    this.every = h("select", { "aria-label": "Every" }, EVERY.map((e) => h("option", { value: e.value }, e.label)));
    this.at = h("input", { type: "time", value: "09:00", "aria-label": "At" });
    this.day = h("select", { "aria-label": "Day of the week" }, DAYS.map((d) => h("option", { value: d }, d)));
    this.dayOfMonth = h("input", { type: "number", min: "1", max: "28", value: "1", "aria-label": "Day of the month" });
    this.text = h("p.prep-sched-text", { "aria-live": "polite" });
    this.every.addEventListener("change", () => this.showParts());
    this.el = h("section.prep-schedule", { "aria-label": "Schedule" },
      h("h3", null, "Schedule"),
      h("div.prep-condition", null,
        h("label", null, this.enabled, " Run by itself every"), this.interval, this.every,
        h("span.prep-at", null, "at ", this.at), h("span.prep-day", null, "on ", this.day), h("span.prep-dom", null, "on day ", this.dayOfMonth),
        h("button", { type: "button", onclick: () => this.save() }, "Save schedule")),
      this.text);
  }

  show(schedule, description) {
    const s = schedule || {};
    this.enabled.checked = s.enabled === true;
    this.interval.value = String(s.interval ?? 1);
    this.every.value = EVERY.some((e) => e.value === s.every) ? s.every : "day";
    this.at.value = String(s.at ?? "09:00");
    this.day.value = DAYS.includes(String(s.day || "").slice(0, 3).toLowerCase()) ? String(s.day).slice(0, 3).toLowerCase() : "mon";
    this.dayOfMonth.value = String(s.day_of_month ?? 1);
    this.text.textContent = description || "Not scheduled";
    this.showParts();
  }

  showParts() {
    const every = this.every.value;
    this.el.querySelector(".prep-at").hidden = every === "minute" || every === "hour";
    this.el.querySelector(".prep-day").hidden = every !== "week";
    this.el.querySelector(".prep-dom").hidden = every !== "month";
  }

  async save() {
    if (!(await this.beforeSave())) return;
    const every = this.every.value;
    const schedule = { enabled: this.enabled.checked, every, interval: Math.max(1, Number(this.interval.value) || 1) };
    if (every === "day" || every === "week" || every === "month") schedule.at = this.at.value || "09:00";
    if (every === "week") schedule.day = this.day.value;
    if (every === "month") schedule.day_of_month = Number(this.dayOfMonth.value) || 1;
    try {
      const answer = await post("schedule", { id: this.flowId, schedule });
      this.show(answer.schedule, answer.schedule_text);
      toast("Schedule saved.");
    } catch (e) {
      toast(e.message, "error");
    }
  }
}
