// Rendered Markdown and highlighted code. The libraries load on first use, from the addresses
// below, which the server maps to the copies under /vendor/. Every piece of markup built from a
// document passes DOMPurify before it reaches the page; when a library is missing the text is
// shown plain instead, never unsanitised.
import { h } from "./dom.js";

const MARKED = "https://cdn.jsdelivr.net/npm/marked@18.4.2/lib/marked.esm.js";
const PURIFY = "https://cdn.jsdelivr.net/npm/dompurify@3.5.1/dist/purify.es.mjs";
const HIGHLIGHT = "https://cdn.jsdelivr.net/npm/@highlightjs/cdn-assets@11.13.0/es/highlight.min.js";
const HIGHLIGHT_STYLE = "https://cdn.jsdelivr.net/npm/@highlightjs/cdn-assets@11.13.0/styles/github.min.css";

// Above this many characters code is shown without colours: highlighting would stall the page.
const HIGHLIGHT_LIMIT = 150000;

let purifier = null;
let markdown = null;
let highlighter = null;

function purify() {
  if (!purifier) {
    purifier = import(PURIFY).then((m) => {
      const DOMPurify = m.default;
      // Links of a document open outside the workspace page, never in its place.
      DOMPurify.addHook("afterSanitizeAttributes", (node) => {
        if (node.tagName === "A" && node.hasAttribute("href")) {
          node.setAttribute("target", "_blank");
          node.setAttribute("rel", "noopener noreferrer");
        }
      });
      return DOMPurify;
    });
    purifier.catch(() => { purifier = null; });
  }
  return purifier;
}

function highlight() {
  if (!highlighter) {
    if (!document.querySelector("link[data-highlight-style]")) {
      document.head.append(h("link", { rel: "stylesheet", href: HIGHLIGHT_STYLE, "data-highlight-style": "" }));
    }
    highlighter = import(HIGHLIGHT).then((m) => m.default);
    highlighter.catch(() => { highlighter = null; });
  }
  return highlighter;
}

const escapes = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
const escape = (text) => String(text).replace(/[&<>"']/g, (c) => escapes[c]);

// The reports' directive lines: "::: note", ":::kpi a=1 | b=2", ":::bars x=40% | y=7%".
const directive = {
  name: "vtDirective",
  level: "block",
  start(src) {
    const m = /(^|\n):::/.exec(src);
    return m ? m.index + m[1].length : undefined;
  },
  tokenizer(src) {
    const m = /^:::(kpi |bars | )([^\n]*)(?:\n|$)/.exec(src);
    if (!m) return undefined;
    return { type: "vtDirective", raw: m[0], kind: m[1].trim() || "note", text: m[2].trim() };
  },
  renderer(token) {
    const parts = token.text.split(" | ").map((p) => {
      const at = p.lastIndexOf("=");
      return at < 0 ? { label: p.trim(), value: "" } : { label: p.slice(0, at).trim(), value: p.slice(at + 1).trim() };
    });
    if (token.kind === "kpi") {
      return '<div class="vt-kpis">' + parts.map((p) =>
        '<div class="vt-kpi"><div class="vt-kpi-value">' + escape(p.value) + '</div><div class="vt-kpi-label">' +
        escape(p.label) + "</div></div>").join("") + "</div>\n";
    }
    if (token.kind === "bars") {
      return '<div class="vt-bars">' + parts.map((p) => {
        const pct = Math.max(0, Math.min(100, parseInt(p.value, 10) || 0));
        return '<div class="vt-bar"><span class="vt-bar-name">' + escape(p.label) +
          '</span><span class="vt-bar-track"><span class="vt-bar-fill" style="width:' + pct +
          '%"></span></span><span class="vt-bar-value">' + pct + "%</span></div>";
      }).join("") + "</div>\n";
    }
    return '<div class="vt-note">' + escape(token.text) + "</div>\n";
  },
};

function markdownRenderer() {
  if (!markdown) {
    markdown = import(MARKED).then(({ Marked }) => new Marked({ gfm: true, extensions: [directive] }));
    markdown.catch(() => { markdown = null; });
  }
  return markdown;
}

// Markdown text → a sanitised fragment, or null when the libraries cannot be had.
export async function renderMarkdown(text) {
  let md, DOMPurify;
  try {
    [md, DOMPurify] = await Promise.all([markdownRenderer(), purify()]);
  } catch {
    return null;
  }
  const html = md.parse(text, { async: false });
  const fragment = DOMPurify.sanitize(html, {
    RETURN_DOM_FRAGMENT: true,
    FORBID_TAGS: ["style", "form", "button", "textarea", "select"],
    FORBID_ATTR: ["srcset"],
  });
  // Task lists keep their boxes, shown but not changeable; no other input stays.
  for (const input of fragment.querySelectorAll("input")) {
    if (String(input.getAttribute("type")).toLowerCase() !== "checkbox") { input.remove(); continue; }
    for (const attr of [...input.attributes]) if (!["type", "checked", "disabled"].includes(attr.name)) input.removeAttribute(attr.name);
    input.disabled = true;
  }
  const blocks = [...fragment.querySelectorAll("pre code")];
  if (blocks.length && text.length < HIGHLIGHT_LIMIT) {
    try {
      const hljs = await highlight();
      for (const block of blocks) {
        const lang = /language-(\S+)/.exec(block.className);
        const text = block.textContent;
        const result = lang && hljs.getLanguage(lang[1])
          ? hljs.highlight(text, { language: lang[1], ignoreIllegals: true })
          : hljs.highlightAuto(text);
        block.replaceChildren(DOMPurify.sanitize(result.value, { RETURN_DOM_FRAGMENT: true }));
        block.classList.add("hljs");
      }
    } catch { /* plain code blocks are fine */ }
  }
  return fragment;
}

const LANGUAGES = { py: "python", js: "javascript", ts: "typescript", sql: "sql", css: "css", json: "json", html: "xml", htm: "xml" };

// Code text → a <pre><code> with colours when they can be had, plain otherwise.
export async function renderCode(text, extensionOrLanguage) {
  const code = h("code.hljs");
  const pre = h("pre.code", null, code);
  code.textContent = text;
  if (text.length > HIGHLIGHT_LIMIT) return pre;
  try {
    const [hljs, DOMPurify] = await Promise.all([highlight(), purify()]);
    const language = LANGUAGES[extensionOrLanguage] || extensionOrLanguage;
    const result = language && hljs.getLanguage(language)
      ? hljs.highlight(text, { language, ignoreIllegals: true })
      : hljs.highlightAuto(text);
    code.replaceChildren(DOMPurify.sanitize(result.value, { RETURN_DOM_FRAGMENT: true }));
  } catch { /* plain text stays */ }
  return pre;
}
