// The channel analysis screen: paste a channel or video link, choose whose Claude labels the
// beats (the user's own key, or the Veltrada plan, which builds the reports in the cloud), start
// the run and follow it (videos done of total, the current step, each video's error), then open
// the reports it wrote in the viewer. The run's state comes with the reviews state
// (/qvl/local/pipelines, key `channel`); everything from outside reaches the page as text.
import { h, clear } from "../ws/dom.js";
import { callSaying } from "../ws/api.js";
import * as ws from "../ws/workspace.js";

const POLL_MS = 1500;

function addStyle() {
  if (document.querySelector("link[data-channel-css]")) return;
  const css = h("link", { rel: "stylesheet", href: "/qvl/channel/channel.css" });
  css.setAttribute("data-channel-css", "");
  document.head.appendChild(css);
}

function money(amount) {
  return "$" + Number(amount || 0).toFixed(amount && amount < 0.01 ? 4 : 3);
}

export class ChannelView {
  constructor(el) {
    this.el = el;
    this.timer = 0;
    this.wasRunning = false;
    addStyle();
    this.build();
    this.refresh();
    window.addEventListener("hashchange", () => { if (location.hash === "#videos") this.refresh(); });
  }

  build() {
    this.link = h("input", { id: "channel_link", type: "url", autocomplete: "off", spellcheck: "false",
      placeholder: "https://www.youtube.com/@yourchannel", "aria-label": "Channel or video link" });
    const mode = (value, label, checked) => h("label.ch-mode", null,
      h("input", { type: "radio", name: "channel_mode", value, checked }), label);
    this.modes = h("div.ch-modes", { role: "radiogroup", "aria-label": "Who labels the videos" },
      mode("own", "Use my Claude key", true), mode("plan", "Use my Veltrada plan", false));
    this.startButton = h("button.primary.ch-start", { type: "submit" }, "Analyze");
    this.hint = h("p.muted.ch-hint");
    this.error = h("p.ch-error", { role: "alert", hidden: true });
    const form = h("form.ch-form", { onsubmit: (e) => { e.preventDefault(); this.start(); } },
      h("div.ch-row", null, this.link, this.startButton), this.modes, this.hint, this.error);

    this.step = h("p.ch-step");
    this.count = h("p.ch-count.muted");
    this.barFill = h("span.ch-bar-fill");
    this.message = h("p.ch-msg");
    this.errors = h("ul.ch-errors");
    this.docs = h("div.ch-docs");
    this.progress = h("section.ch-card.ch-progress", { "aria-label": "Progress", hidden: true },
      h("h3", null, "Progress"), this.step, h("div.ch-bar", null, this.barFill), this.count, this.message,
      this.errors, this.docs);

    clear(this.el).append(h("div.ch", null,
      h("header.ch-head", null, h("h2", null, "Creator video analysis"),
        h("p.muted", null, "Paste a YouTube channel, an Instagram profile, a TikTok account or one video. " +
          "Veltrada reads each video on this computer, finds the beats of what is said, and writes report " +
          "pages into My video analyses. Videos never leave this computer.")),
      h("section.ch-card", { "aria-label": "Analyze a channel" }, h("h3", null, "Link"), form),
      this.progress));
  }

  mode() {
    const picked = this.modes.querySelector("input:checked");
    return picked ? picked.value : "own";
  }

  async start() {
    this.error.hidden = true;
    this.startButton.disabled = true;
    try {
      await callSaying("/qvl/local/channel/run", { url: this.link.value, mode: this.mode() });
      this.wasRunning = true;
    } catch (e) {
      this.error.textContent = e.message;
      this.error.hidden = false;
    } finally {
      this.startButton.disabled = false;
    }
    this.refresh();
  }

  async refresh() {
    clearTimeout(this.timer);
    let state;
    try {
      state = await callSaying("/qvl/local/pipelines");
    } catch (e) {
      this.hint.textContent = e.message;
      return;
    }
    const ch = state.channel || {};
    this.draw(ch);
    if (this.wasRunning && !ch.running) ws.reload();
    this.wasRunning = !!ch.running;
    if (ch.running) this.timer = setTimeout(() => this.refresh(), POLL_MS);
  }

  draw(ch) {
    this.hint.textContent = "Own key: about " + money(ch.per_video) + " of Claude per video, at most " +
      (ch.cap || 50) + " videos a run. Veltrada plan: the words and frame measures go to Veltrada, " +
      "which builds the reports in your workspace.";
    this.startButton.disabled = !!ch.running;
    this.progress.hidden = !ch.step;
    if (!ch.step) return;
    this.progress.classList.toggle("failed", ch.step === "Failed");
    this.step.textContent = ch.running ? ch.step : (ch.step === "Done" ? "Done" : "Failed");
    const total = ch.total || 0, done = ch.done || 0;
    this.count.textContent = total ? done + " of " + total + " videos" + (ch.cost ? " · Claude so far " + money(ch.cost) : "") : "";
    this.barFill.style.width = total ? Math.round(100 * done / total) + "%" : (ch.running ? "4%" : "0");
    this.message.textContent = ch.msg || "";
    clear(this.errors).append(...(ch.errors || []).map((e) => h("li", null, String(e))));
    clear(this.docs).append(...(ch.docs || []).map((d) => h("button.quiet.small.ch-doc", {
      type: "button",
      title: "Open " + d.name,
      onclick: () => ws.openDocument({ document_id: d.id, name: d.name }),
    }, d.name)));
  }
}
