// The tracking screen: look through a web site or search a topic, tick what looks useful and
// preview it (fetched into the private stage), keep what matters and save it into a folder of
// the My folder with a summary report, and track a site daily. Everything that comes from other
// sites (titles, addresses, text) reaches the page as text only.
import { h, clear } from "../ws/dom.js";
import { toast } from "../ws/feedback.js";
import { callSaying, getJSON } from "../ws/api.js";
import { bytes, plural } from "../ws/format.js";
import * as ws from "../ws/workspace.js";

const MODES = [["", "Papers"], ["all", "Everything"], ["niche", "Discussions"], ["datasets", "Data sets"], ["code", "Code"]];
const MAX_PREVIEW = 50;

function loadStyle() {
  if (document.querySelector("link[data-track-css]")) return;
  const css = h("link", { rel: "stylesheet", href: "/qvl/track/track.css" });
  css.setAttribute("data-track-css", "");
  document.head.append(css);
}

function when(seconds) {
  if (!seconds) return "";
  return new Date(seconds * 1000).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

function message(e) {
  return (e && e.message) || "That didn't work.";
}

// POSTs to a tracking route; a refusal comes back as an error carrying the route's sentence.
async function track(op, body) {
  try {
    return await callSaying("/qvl/local/track/" + op, body || {});
  } catch (e) {
    if (e.code === "signin") e.message = "Sign in to track a site daily.";
    throw e;
  }
}

export class TrackView {
  constructor(el) {
    this.el = el;
    this.found = null;     // the last discovery or search answer
    this.source = null;    // {kind: "site" | "topic", base, query}
    this.preview = null;   // the last preview answer
    this.busyTimer = 0;
    loadStyle();
    this.build();
    this.loadSchedules();
    window.addEventListener("hashchange", () => { if (location.hash === "#tracking") this.loadSchedules(); });
  }

  build() {
    this.siteInput = h("input", { id: "track_site", type: "text", placeholder: "https://example.org/blog", spellcheck: "false",
      "aria-label": "Web site address" });
    this.siteButton = h("button.primary", { type: "submit" }, "Look through the site");
    const siteForm = h("form.tk-row", { onsubmit: (e) => { e.preventDefault(); this.discover(); } }, this.siteInput, this.siteButton);

    this.topicInput = h("input", { id: "track_topic", type: "text", placeholder: "effects of carbon taxes on emissions",
      "aria-label": "Topic" });
    this.mode = h("select", { id: "track_mode", "aria-label": "What to search" }, MODES.map(([value, label]) => h("option", { value }, label)));
    this.topicButton = h("button.primary", { type: "submit" }, "Search");
    const topicForm = h("form.tk-row", { onsubmit: (e) => { e.preventDefault(); this.search(); } },
      this.topicInput, this.mode, this.topicButton);

    this.busyText = h("span.tk-busy-text");
    this.busy = h("p.tk-busy", { role: "status", hidden: true }, h("progress", { "aria-label": "Working" }), this.busyText);
    this.problem = h("p.tk-error", { role: "alert", hidden: true });

    this.foundHead = h("p.tk-note.tk-found-head");
    this.foundList = h("div.tk-list.tk-found");
    this.previewButton = h("button.primary.tk-preview-button", { type: "button", onclick: () => this.runPreview() }, "Preview ticked items");
    this.trackButton = h("button.tk-track-button", { type: "button", onclick: () => this.trackSite() }, "Track this site daily");
    this.foundCard = h("section.tk-card.tk-found-card", { "aria-label": "Found", hidden: true },
      h("h3", null, "Found"), this.foundHead,
      h("div.tk-row", null,
        h("button.quiet.small", { type: "button", onclick: () => this.tickAll(true) }, "Tick all"),
        h("button.quiet.small", { type: "button", onclick: () => this.tickAll(false) }, "Untick all")),
      this.foundList, h("div.tk-row", null, this.previewButton, this.trackButton));

    this.previewHead = h("p.tk-note.tk-preview-head");
    this.previewList = h("div.tk-list.tk-previewed");
    this.folder = h("input", { id: "track_folder", type: "text", "aria-label": "Folder name", maxlength: "60" });
    this.report = h("input", { id: "track_report", type: "checkbox", checked: true });
    this.reportNote = h("span.muted.tk-report-note");
    this.saveButton = h("button.primary.tk-save-button", { type: "button", onclick: () => this.save() }, "Save kept items");
    this.saved = h("p.tk-note.tk-saved", { role: "status" });
    this.previewCard = h("section.tk-card.tk-preview-card", { "aria-label": "Preview", hidden: true },
      h("h3", null, "Preview"), this.previewHead, this.previewList,
      h("label.tk-row", null, "Save into the folder", this.folder),
      h("label.tk-row", null, this.report, "Write a summary report", this.reportNote),
      h("div.tk-row", null, this.saveButton), this.saved);

    this.schedules = h("div.tk-schedules");
    this.scheduleNote = h("p.tk-note.muted.tk-schedule-note");

    clear(this.el).append(h("div.tk", null,
      h("header.tk-head", null, h("h2", null, "Research tracking"),
        h("p.muted", null, "Collect from a web site or from public research sources. Nothing reaches your folders unseen: " +
          "tick what looks useful, preview it, then keep what matters.")),
      h("div.tk-grid", null,
        h("section.tk-card.tk-site-card", { "aria-label": "A web site" }, h("h3", null, "A web site"), siteForm,
          h("p.muted.tk-note", null, "Its newest articles, the PDF documents it links to and its pages.")),
        h("section.tk-card.tk-topic-card", { "aria-label": "A topic" }, h("h3", null, "A topic"), topicForm,
          h("p.muted.tk-note", null, "Papers, discussions, data sets or code about it from public sources."))),
      this.busy, this.problem, this.foundCard, this.previewCard,
      h("section.tk-card.tk-daily-card", { "aria-label": "Daily tracking" }, h("h3", null, "Daily tracking"),
        this.scheduleNote, this.schedules)));
  }

  // Shows `text` with a running count of seconds while `work` runs; one piece of work at a time.
  async working(text, work) {
    this.problem.hidden = true;
    const started = Date.now();
    const tick = () => { this.busyText.textContent = text + " " + Math.floor((Date.now() - started) / 1000) + " s"; };
    tick();
    this.busy.hidden = false;
    this.busyTimer = setInterval(tick, 1000);
    for (const b of [this.siteButton, this.topicButton, this.previewButton, this.saveButton, this.trackButton]) b.disabled = true;
    try {
      return await work();
    } catch (e) {
      this.fail(message(e));
      return null;
    } finally {
      clearInterval(this.busyTimer);
      this.busy.hidden = true;
      for (const b of [this.siteButton, this.topicButton, this.previewButton, this.saveButton, this.trackButton]) b.disabled = false;
    }
  }

  fail(text) {
    this.problem.textContent = text;
    this.problem.hidden = false;
  }

  async discover() {
    const url = this.siteInput.value.trim();
    if (!url) { this.fail("Type a web site's address first."); return; }
    this.foundCard.hidden = true;
    const answer = await this.working("Looking through " + url + "…", () => track("discover", { url }));
    if (answer) this.showFound(answer, { kind: "site", base: answer.base || url, label: answer.host || url });
  }

  async search() {
    const query = this.topicInput.value.trim();
    this.foundCard.hidden = true;
    const answer = await this.working("Searching for " + query + "…",
      () => track("search", { query, mode: this.mode.value }));
    if (answer) this.showFound(answer, { kind: "topic", query: answer.query || query, label: answer.query || query });
  }

  showFound(answer, source) {
    this.preview = null;
    this.previewCard.hidden = true;
    this.found = answer;
    this.source = source;
    const items = answer.items || [];
    const counts = answer.counts || {};
    const parts = Object.keys(counts).filter((k) => counts[k]).map((k) => plural(counts[k], k, k + "s"));
    this.foundHead.textContent = plural(items.length, "item", "items") + " from " + source.label +
      (parts.length ? " (" + parts.join(", ") + ")" : "") + ". Tick up to " + MAX_PREVIEW + " to preview.";
    clear(this.foundList).append(...items.map((item, i) => h("label.tk-item", null,
      h("input", { type: "checkbox", value: String(i), checked: i < 10, onchange: () => this.countTicked() }),
      h("span.tk-title", null, h("span.tk-kind", null, item.kind || "page"), item.title || item.url),
      h("span.tk-meta", null, [item.date, item.source, item.authors].filter(Boolean).join(" · ")),
      h("span.tk-url", null, item.url))));
    this.trackButton.hidden = source.kind !== "site";
    this.foundCard.hidden = false;
    this.countTicked();
  }

  ticked() {
    const items = (this.found && this.found.items) || [];
    return [...this.foundList.querySelectorAll("input:checked")].map((c) => items[Number(c.value)]).filter(Boolean);
  }

  tickAll(on) {
    this.foundList.querySelectorAll("input").forEach((c, i) => { c.checked = on && i < MAX_PREVIEW; });
    this.countTicked();
  }

  countTicked() {
    const n = this.ticked().length;
    this.previewButton.textContent = "Preview " + plural(n, "ticked item", "ticked items");
    this.previewButton.dataset.count = String(n);
  }

  async runPreview() {
    const items = this.ticked().slice(0, MAX_PREVIEW).map((i) => ({ url: i.url, title: i.title || "", kind: i.kind || "page", date: i.date || "" }));
    if (!items.length) { this.fail("Pick at least one item."); return; }
    const body = { items };
    if (this.source.kind === "site") body.url = this.source.base; else { body.query = this.source.query; body.search = this.found.search; }
    const answer = await this.working("Fetching " + plural(items.length, "item", "items") + " into your private preview…",
      () => track("preview", body));
    if (answer) this.showPreview(answer);
  }

  showPreview(answer) {
    this.preview = answer;
    const items = answer.items || [];
    const good = items.filter((i) => i.ok).length;
    this.previewHead.textContent = good + " of " + plural(items.length, "item", "items") + " could be read. Untick what you don't want to keep.";
    clear(this.previewList).append(...items.map((item, i) => h("label.tk-item" + (item.ok ? "" : ".failed"), null,
      h("input", { type: "checkbox", value: String(i), checked: !!item.ok, disabled: !item.ok, onchange: () => this.countKept() }),
      h("span.tk-title", null, h("span.tk-kind", null, item.kind || "page"), item.title || item.url),
      h("span.tk-meta", null, [item.date, plural(item.words || 0, "word", "words"), bytes(item.bytes || 0)].filter(Boolean).join(" · ")),
      item.ok ? h("p.tk-snippet", null, item.snippet || "") : h("p.tk-problem", null, item.error || "Couldn't be read."))));
    this.reportNote.textContent = "(about " + Number(answer.report_tokens || 0).toLocaleString("en-US") + " tokens of your account)";
    if (!this.folder.value) this.folder.value = (this.source && this.source.label || "Collected").slice(0, 60);
    this.saved.textContent = "";
    this.previewCard.hidden = false;
    this.countKept();
  }

  kept() {
    const items = (this.preview && this.preview.items) || [];
    return [...this.previewList.querySelectorAll("input:checked")].map((c) => items[Number(c.value)]).filter(Boolean);
  }

  countKept() {
    this.saveButton.textContent = "Save " + plural(this.kept().length, "kept item", "kept items");
  }

  async save() {
    const keep = this.kept().map((i) => i.url);
    if (!keep.length) { this.fail("Keep at least one item."); return; }
    const wantReport = this.report.checked;
    const answer = await this.working(wantReport ? "Saving and writing the summary report…" : "Saving…",
      () => track("save", { stage: this.preview.stage, keep, folder: this.folder.value, report: wantReport }));
    if (!answer) return;
    let text = "Saved " + plural(answer.saved, "item", "items") + " into " + answer.folder + ".";
    if (answer.failed) text += " " + plural(answer.failed, "item", "items") + " couldn't be saved (a preview lasts one day).";
    if (answer.report === "done") text += " The summary report is in the folder.";
    else if (answer.report === "failed") text += " The summary report couldn't be written this time.";
    else if (wantReport) text += " Sign in to get a summary report.";
    this.saved.textContent = text;
    toast("Saved into " + answer.folder + ".");
    ws.reload();
  }

  async trackSite() {
    if (!this.found || this.source.kind !== "site") return;
    const seen = (this.found.items || []).map((i) => i.url);
    const folder = this.folder.value || this.source.label;
    const answer = await this.working("Recording daily tracking…",
      () => track("schedule", { url: this.source.base, folder, seen }));
    if (!answer) return;
    toast("Veltrada looks at " + this.source.label + " once a day and saves what's new into " + folder + ".");
    this.loadSchedules();
  }

  async loadSchedules() {
    let state;
    try {
      state = await getJSON("/qvl/local/track/schedules");
    } catch (e) {
      this.scheduleNote.textContent = message(e);
      return;
    }
    const list = state.schedules || [];
    this.scheduleNote.textContent = list.length
      ? "Each site is looked at once a day; what's new is saved into its folder."
      : state.signed_in
        ? "No site is tracked yet. Look through a site, then choose Track this site daily."
        : "Sign in to track sites daily.";
    clear(this.schedules).append(...list.map((s) => h("div.tk-schedule", null,
      h("p", null, h("strong", null, s.url), " → " + s.folder),
      h("p.muted", null, (s.last ? "Last collected new items " + when(s.last) : "Nothing new collected yet") +
        " · next look " + (s.next ? when(s.next) : "soon") + " · " + plural(s.seen || 0, "address", "addresses") + " seen"))));
  }
}
