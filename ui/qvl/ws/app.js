// The workspace page: its views (documents, research library, Ask) switched by the address's
// hash, the top bar's actions, the keyboard shortcuts, and the list kept fresh while the page
// is in view.
import * as ws from "./workspace.js";
import { DocumentsView } from "./documents_view.js";
import * as aiPanel from "./ai_panel.js";

const REFRESH_MS = 20000;

// Builds a screen from the class `name` of a module loaded on first show; when the module
// cannot load, the screen's section says so instead.
function screenOf(module, name, label) {
  return async (el) => {
    try {
      const loaded = await import(module);
      return new loaded[name](el);
    } catch (e) {
      console.error(e);
      el.textContent = "The " + label + " screen couldn't load. Reload the page (Ctrl+R).";
      return null;
    }
  };
}

// Each view: the hash that shows it, its section, and what builds it the first time.
const VIEWS = [
  { key: "warehouse", section: "view_warehouse", build: (el) => new DocumentsView(el) },
  { key: "research", section: "view_research", build: async (el) => {
    const { ResearchView } = await import("./research_view.js");
    const view = new ResearchView(el);
    view.load();
    return view;
  } },
  // The Prep data screen takes the whole width (bodyClass hides the viewer beside it).
  { key: "prep", section: "view_prep", bodyClass: "prep-on", build: screenOf("../prep/prep_view.js", "PrepView", "Prep data") },
  // The reviews screen (local-pipelines.js is its way to the server).
  { key: "reviews", section: "view_reviews", build: screenOf("../reviews/reviews_view.js", "ReviewsView", "reviews") },
  // The research tracking screen.
  { key: "tracking", section: "view_tracking", build: screenOf("../track/track_view.js", "TrackView", "tracking") },
  // The channel analysis screen.
  { key: "videos", section: "view_videos", build: screenOf("../channel/channel_view.js", "ChannelView", "video analysis") },
  // The Ask view, built the first time it is shown.
  { key: "ask", section: "ask", build: screenOf("../ask.js", "AskView", "Ask") },
];

const built = new Map();
let active = null;

function viewOfHash() {
  const key = location.hash.replace(/^#/, "").split("/")[0];
  return VIEWS.find((v) => v.key === key) || VIEWS[0];
}

async function showView(view) {
  active = view;
  for (const v of VIEWS) {
    const el = document.getElementById(v.section);
    if (el) el.hidden = v !== view;
    if (v.bodyClass) document.body.classList.toggle(v.bodyClass, v === view);
  }
  for (const link of document.querySelectorAll("[data-view-link]")) {
    const on = link.dataset.viewLink === view.key;
    link.classList.toggle("on", on);
    if (on) link.setAttribute("aria-current", "page"); else link.removeAttribute("aria-current");
  }
  if (!built.has(view.key)) {
    const el = document.getElementById(view.section);
    built.set(view.key, el ? Promise.resolve(view.build(el)) : Promise.resolve(null));
  }
  return built.get(view.key);
}

async function newNote() {
  (await ws.viewer()).newNote();
}

async function openAdd() {
  (await ws.folders()).openAdd();
}

function typing(target) {
  return target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
}

function shortcuts() {
  document.addEventListener("keydown", async (e) => {
    if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey) return;
    if (document.querySelector("dialog[open]")) return;
    if (e.key === "Escape") {
      // Escape closes the open document (a note is closed with Done, so no typing is lost).
      const viewer = document.getElementById("viewer");
      if (viewer.classList.contains("open") && !document.querySelector(".note-editor") && !typing(e.target)) {
        const returnToList = viewer.contains(document.activeElement);
        (await ws.viewer()).close();
        const view = built.get(active.key) && (await built.get(active.key));
        if (returnToList && view && view.list) view.list.el.focus();
      }
      return;
    }
    if (typing(e.target)) return;
    if (e.key === "/") {
      e.preventDefault();
      const view = built.get(active.key) && (await built.get(active.key));
      if (view && view.search) { view.search.focus(); view.search.select(); }
    } else if (e.key === "n") {
      e.preventDefault();
      newNote();
    } else if (e.key === "a") {
      e.preventDefault();
      openAdd();
    }
  });
}

// Files change on disk without the page knowing: look again now and then while it is seen.
function keepFresh() {
  setInterval(() => {
    if (document.visibilityState === "visible" && active && active.key === "warehouse") ws.reload();
  }, REFRESH_MS);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") ws.reload();
  });
}

async function start() {
  window.VTWorkspace = { newNote, openAdd, openDocument: ws.openDocument, reload: ws.reload, state: ws.state, openAi: aiPanel.open };
  document.getElementById("add_button").addEventListener("click", openAdd);
  document.getElementById("note_button").addEventListener("click", newNote);
  aiPanel.mount();
  window.addEventListener("hashchange", () => showView(viewOfHash()));
  shortcuts();
  await showView(viewOfHash());
  await ws.reload();
  if (window.VT_BOOT) window.VT_BOOT.drawn();
  keepFresh();
  // The Add pop-up's module is wanted soon after the first look; fetch it while idle.
  (window.requestIdleCallback || setTimeout)(() => ws.folders());
}

start().catch((e) => {
  console.error(e);
  if (window.VT_BOOT) window.VT_BOOT.failed("The workspace couldn't start. Reload the page (Ctrl+R).");
});
