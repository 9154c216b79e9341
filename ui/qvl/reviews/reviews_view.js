// The reviews screen: the Google key (shown only by its last four characters), the pipeline's
// trade, states, schedule and cap, this month's budget and the plan of the next run, run now
// with its progress, the past runs and the ready answers opened in the viewer, and the state of
// the channel analysis. Everything that comes from outside (Google's messages, file names)
// reaches the page as text; report files are shown by the viewer, which sanitises them.
import { h, clear } from "../ws/dom.js";
import { toast } from "../ws/feedback.js";
import * as ws from "../ws/workspace.js";

const POLL_MS = 1500;
const SCHEDULES = [["off", "Only when I run it"], ["weekly", "Every week"], ["monthly", "Every month"]];

function api() {
  if (!window.VTPipelines) throw new Error("The reviews screen couldn't load. Reload the page (Ctrl+R).");
  return window.VTPipelines;
}

function baseName(path) {
  const parts = String(path).split(/[\\/]/);
  return parts[parts.length - 1];
}

function dollars(amount) {
  return "$" + Number(amount || 0).toFixed(2);
}

function plural(n, one, many) {
  return n + " " + (n === 1 ? one : many);
}

// A button that opens a document in the viewer; disabled when the file is not there (any more).
function docButton(label, id, path) {
  return h("button.quiet.small.rv-doc", {
    type: "button",
    disabled: !id,
    title: id ? "Open " + path : path + " isn't there any more",
    onclick: () => ws.openDocument({ document_id: id, name: baseName(path) }),
  }, label);
}

export class ReviewsView {
  constructor(el) {
    this.el = el;
    this.state = null;
    this.dirty = false;      // the pipeline form holds changes not saved yet
    this.wasRunning = false;
    this.timer = 0;
    this.build();
    this.refresh();
    window.addEventListener("hashchange", () => { if (location.hash === "#reviews") this.refresh(); });
  }

  build() {
    this.keyStatus = h("p.rv-key-status");
    this.keyInput = h("input", { id: "reviews_key", type: "password", autocomplete: "off", spellcheck: "false",
      placeholder: "Paste your Google API key", "aria-label": "Google API key" });
    this.keyRemove = h("button.quiet.danger.rv-key-remove", { type: "button", onclick: () => this.saveKey("") }, "Remove key");
    this.keyError = h("p.rv-error", { role: "alert", hidden: true });
    const keyForm = h("form.rv-row", { onsubmit: (e) => { e.preventDefault(); this.saveKey(this.keyInput.value); } },
      this.keyInput, h("button.primary", { type: "submit" }, "Save key"), this.keyRemove);

    this.trade = h("select", { id: "reviews_trade", onchange: () => this.edited() });
    this.states = h("div.rv-states", { role: "group", "aria-label": "States" });
    this.schedule = h("select", { id: "reviews_schedule", onchange: () => this.edited() },
      SCHEDULES.map(([value, label]) => h("option", { value }, label)));
    this.cap = h("input", { id: "reviews_cap", type: "number", min: "0", max: "100000", step: "1", oninput: () => this.edited() });
    this.saveStatus = h("p.rv-saved.muted");
    this.saveButton = h("button.primary.rv-save", { type: "button", onclick: () => this.savePipeline() }, "Save");

    this.meterFill = h("span.rv-meter-fill");
    this.budget = h("p.rv-budget");
    this.plan = h("p.rv-plan");

    this.fresh = h("input", { id: "reviews_fresh", type: "checkbox" });
    this.runButton = h("button.primary.rv-run", { type: "button", onclick: () => this.startRun() }, "Run now");
    this.steps = h("ol.rv-steps");
    this.barFill = h("span.rv-bar-fill");
    this.message = h("p.rv-msg");
    this.progress = h("div.rv-progress", { hidden: true }, this.steps, h("div.rv-bar", null, this.barFill), this.message);
    this.runError = h("p.rv-error.rv-run-error", { role: "alert", hidden: true });
    this.lastRun = h("p.rv-last.muted");

    this.answers = h("div.rv-answers");
    this.runs = h("div.rv-runs");
    this.channel = h("p.rv-channel-state");
    this.channelDocs = h("div.rv-channel-docs");

    clear(this.el).append(h("div.rv", null,
      h("header.rv-head", null, h("h2", null, "Local business reviews"),
        h("p.muted", null, "Pull the Google reviews of one trade in the states you choose with your own Google key, " +
          "see what customers complain about and what they praise, and open the reports here. Nothing of it goes to Veltrada.")),
      h("div.rv-grid", null,
        h("section.rv-card.rv-key", { "aria-label": "Google key" }, h("h3", null, "Your Google key"), this.keyStatus, keyForm, this.keyError,
          h("p.muted.rv-hint", null, "A key of a Google Cloud project with Places API (New) switched on. It stays on this computer.")),
        h("section.rv-card.rv-pipeline", { "aria-label": "What to pull" }, h("h3", null, "What to pull"),
          h("label.rv-field", null, "Trade", this.trade),
          h("div.rv-field", null, h("span", null, "States"), this.states),
          h("label.rv-field", null, "Schedule", this.schedule),
          h("label.rv-field", null, "Most Google calls a month", this.cap),
          h("div.rv-row", null, this.saveButton, this.saveStatus)),
        h("section.rv-card.rv-month", { "aria-label": "This month" }, h("h3", null, "This month"),
          h("div.rv-meter", null, this.meterFill), this.budget, this.plan),
        h("section.rv-card.rv-run-card", { "aria-label": "Run" }, h("h3", null, "Run"),
          h("label.rv-check", null, this.fresh, "Ask Google again for every state"),
          h("div.rv-row", null, this.runButton), this.progress, this.runError, this.lastRun),
        h("section.rv-card.rv-reports", { "aria-label": "Reports" }, h("h3", null, "Ready answers"), this.answers,
          h("h3", null, "Past runs"), this.runs),
        h("section.rv-card.rv-channel", { "aria-label": "Channel analysis" }, h("h3", null, "Channel analysis"),
          this.channel, this.channelDocs))));
  }

  edited() {
    this.dirty = true;
    this.saveStatus.textContent = "Not saved yet.";
  }

  async refresh() {
    clearTimeout(this.timer);
    let state;
    try {
      state = await api().state();
    } catch (e) {
      this.budget.textContent = e.message;
      return;
    }
    this.state = state;
    this.draw(state);
    const running = !!(state.status && state.status.running);
    if (this.wasRunning && !running) this.finished(state.status.last);
    this.wasRunning = running;
    if (running || (state.channel && state.channel.running)) this.timer = setTimeout(() => this.refresh(), POLL_MS);
  }

  finished(last) {
    ws.reload();
    if (last) toast("The reviews run is " + last.status + ".", last.status === "failed" ? "error" : "info");
  }

  pipeline() {
    return (this.state && this.state.pipelines && this.state.pipelines[0]) || null;
  }

  draw(state) {
    const p = this.pipeline();
    this.drawKey(state.key || {});
    if (p && !this.dirty) this.drawPipeline(p, state);
    if (p) this.drawMonth(p.plan || {});
    this.drawRun(state.status || {}, p);
    this.drawReports(state);
    this.drawChannel(state.channel || {});
  }

  drawKey(key) {
    this.keyStatus.textContent = key.set
      ? "Google key saved, ending in " + key.tail + "."
      : "No Google key yet. Runs that need Google can't start without one.";
    this.keyRemove.hidden = !key.set;
  }

  drawPipeline(p, state) {
    clear(this.trade).append(...(state.trades || []).map((t) => h("option", { value: t, selected: t === p.trade }, t)));
    this.trade.value = p.trade;
    const chosen = new Set(p.states || []);
    clear(this.states).append(...(state.states || []).map((s) => h("label.rv-state", { title: "Searched around " + s.city },
      h("input", { type: "checkbox", value: s.code, checked: chosen.has(s.code), onchange: () => this.edited() }), s.name)));
    this.schedule.value = p.schedule || "off";
    this.cap.value = String(p.cap_month === undefined ? "" : p.cap_month);
    this.saveStatus.textContent = p.last_run ? "Last run " + p.last_run.replace("T", " ") + "." : "Never run yet.";
  }

  drawMonth(plan) {
    if (plan.error || plan.ledger_error) {
      this.meterFill.style.width = "0";
      this.budget.textContent = plan.error || plan.ledger_error;
      this.budget.classList.add("rv-warning");
      this.plan.textContent = "";
      return;
    }
    this.budget.classList.remove("rv-warning");
    const used = plan.used_this_month || 0;
    const cap = plan.cap_month || 0;
    this.meterFill.style.width = Math.min(100, cap ? (100 * used) / cap : 100) + "%";
    this.budget.textContent = used + " of your " + cap + " Google calls used this month. Google answers " +
      plan.google_free_month + " a month free of charge.";
    const reuse = (plan.reuse || []).length;
    let text = plan.calls
      ? "A run now asks Google " + plural(plan.calls, "time", "times")
      : "A run now needs no Google call";
    if (reuse) text += " and reuses your pull of " + plural(reuse, "state", "states") + " from the last 30 days";
    text += plan.est_cost > 0 ? ", about " + dollars(plan.est_cost) + " beyond the free calls." : ", within the free calls.";
    if (!plan.fits_cap) text += " That is more than this month's cap leaves.";
    this.plan.textContent = text;
  }

  drawRun(status, p) {
    const running = !!status.running;
    this.runButton.disabled = running;
    this.progress.hidden = !running;
    if (running) {
      const steps = (p && p.steps) || [];
      clear(this.steps).append(...steps.map((step) => h("li" + (step === status.step ? ".on" : ""), null, step)));
      const total = status.total || 0;
      this.barFill.style.width = (total ? Math.round((100 * (status.done || 0)) / total) : 0) + "%";
      this.message.textContent = status.msg || "Starting";
      this.lastRun.textContent = "";
    } else if (status.last) {
      const last = status.last;
      this.lastRun.textContent = "Last run " + last.status + (last.errors && last.errors.length ? ": " + last.errors.join("; ") : ".");
    }
  }

  drawReports(state) {
    const answers = state.answers || {};
    clear(this.answers).append(...Object.keys(answers).map((slug) => {
      const a = answers[slug];
      return docButton(baseName(a.file).replace(/\.md$/, ""), a.id, a.file);
    }));
    if (!state.runs || !state.runs.length) {
      clear(this.runs).append(h("p.muted", null, "No run yet."));
      return;
    }
    const folder = (state.folder || "") + "/";
    clear(this.runs).append(...state.runs.map((run) => h("div.rv-run-row", null,
      h("p.rv-run-head", null, h("strong", null, (run.started || "").replace("T", " ")), " · " + run.trade + " in " +
        (run.states || []).join(", ") + " · " + run.status + " · " + plural(run.calls || 0, "Google call", "Google calls")),
      (run.errors || []).length ? h("ul.rv-run-errors", null, run.errors.map((e) => h("li", null, e))) : null,
      h("div.rv-docs", null, (run.docs || []).map((d) => docButton(d.path.startsWith(folder) ? d.path.slice(folder.length) : d.path, d.id, d.path))))));
  }

  drawChannel(ch) {
    if (ch.running) {
      this.channel.textContent = (ch.step || "Working") + (ch.msg ? ": " + ch.msg : "") +
        (ch.total ? " (" + (ch.done || 0) + " of " + ch.total + ")" : "");
    } else if (ch.step) {
      this.channel.textContent = "The last channel analysis: " + ch.step + (ch.msg ? ". " + ch.msg : ".");
    } else {
      this.channel.textContent = "No channel analysis has run since Veltrada started.";
    }
    clear(this.channelDocs).append(...(ch.docs || []).map((d) => docButton(d.name, d.id, d.name)));
  }

  async saveKey(value) {
    this.keyError.hidden = true;
    try {
      const answer = await api().setKey(value);
      this.keyInput.value = "";
      toast(answer.removed ? "The Google key is removed." : "Google accepted the key. It stays on this computer.");
    } catch (e) {
      this.keyError.textContent = e.message;
      this.keyError.hidden = false;
    }
    this.refresh();
  }

  async savePipeline() {
    const changes = {
      trade: this.trade.value,
      states: [...this.states.querySelectorAll("input:checked")].map((c) => c.value),
      schedule: this.schedule.value,
      cap_month: this.cap.value,
    };
    try {
      await api().save(changes);
      this.dirty = false;
      toast("Saved.");
    } catch (e) {
      this.saveStatus.textContent = e.message;
      return;
    }
    this.refresh();
  }

  async startRun() {
    this.runError.hidden = true;
    if (this.dirty) await this.savePipeline();
    if (this.dirty) return;
    try {
      await api().run(this.fresh.checked);
    } catch (e) {
      this.runError.textContent = e.message;
      this.runError.hidden = false;
      return;
    }
    this.wasRunning = true;
    this.refresh();
  }
}
