// The viewer's body for each kind of preview: tables, rendered Markdown, highlighted code and
// JSON, plain text, and images, audio, video, PDF and web pages from the raw route. Text from a
// document only ever enters as textContent or through rich_text's sanitiser.
import { h } from "./dom.js";
import { count } from "./format.js";
import { renderMarkdown, renderCode } from "./rich_text.js";

function note(text, kind) {
  return h("p.vw-note" + (kind ? "." + kind : ""), null, text);
}

// A preview's rows as a table: the first row is the header, a row number leads each row.
// `rowCount` is the number of data rows in the file, null when not known.
export function table(rows, rowCount, truncated) {
  const width = rows.reduce((m, r) => Math.max(m, r.length), 0);
  const head = h("tr", null, h("th.rownum", { scope: "col" }, "#"));
  const first = rows[0] || [];
  for (let c = 0; c < width; c++) head.append(h("th", { scope: "col" }, first[c] === undefined ? "" : String(first[c])));
  const body = document.createElement("tbody");
  for (let r = 1; r < rows.length; r++) {
    const tr = document.createElement("tr");
    const num = document.createElement("td");
    num.className = "rownum";
    num.textContent = String(r);
    tr.append(num);
    const row = rows[r];
    for (let c = 0; c < width; c++) {
      const td = document.createElement("td");
      td.textContent = row[c] === undefined ? "" : String(row[c]);
      tr.append(td);
    }
    body.append(tr);
  }
  const parts = [h("div.table-wrap", { tabIndex: 0, role: "region", "aria-label": "Table" },
    h("table.data", null, h("thead", null, head), body))];
  if (truncated) {
    parts.push(note("Showing the first " + count(rows.length - 1) + (rowCount === null ? "" : " of " + count(rowCount)) +
      " rows. Download the file to see them all."));
  }
  else parts.unshift(note(count(rowCount) + (rowCount === 1 ? " row" : " rows") + ", " + width + (width === 1 ? " column" : " columns"), "muted"));
  return parts;
}

const NDJSON_ROWS = 1000;

// Newline-delimited JSON records as a table: one row per record, one column per key (in the
// order keys first appear). The preview holds the records re-indented with an empty line
// between them; null when they are not all objects, so the caller shows the text instead.
export function ndjsonRows(text, truncated) {
  const chunks = text.split("\n\n");
  const records = [];
  for (let i = 0; i < chunks.length; i++) {
    let value;
    try { value = JSON.parse(chunks[i]); } catch {
      if (truncated && i === chunks.length - 1) break;  // the cut last record
      return null;
    }
    if (!value || typeof value !== "object" || Array.isArray(value)) return null;
    records.push(value);
  }
  if (!records.length) return null;
  const keys = [];
  const seen = new Set();
  for (const r of records) for (const k of Object.keys(r)) if (!seen.has(k)) { seen.add(k); keys.push(k); }
  const cell = (v) => (v === undefined ? "" : typeof v === "string" ? v : JSON.stringify(v));
  const shown = records.slice(0, NDJSON_ROWS);
  return {
    rows: [keys, ...shown.map((r) => keys.map((k) => cell(r[k])))],
    count: truncated ? null : records.length,
    cut: truncated || records.length > NDJSON_ROWS,
  };
}

export function plainText(text, truncated) {
  const pre = h("pre.text");
  pre.textContent = text;
  return [pre, truncated ? note("Showing the first 200,000 characters. Open the file to see all of it.") : null];
}

// Markdown rendered, with its source one click away. The source is kept in the page so that
// both views switch at once.
// `onLink(href, event)`, when given, is told of every click on a link whose address is relative
// (another file beside this one), before the browser follows it.
export async function markdownView(text, truncated, onLink) {
  const rendered = h("div.markdown");
  if (onLink) {
    rendered.addEventListener("click", (e) => {
      const a = e.target.closest && e.target.closest("a[href]");
      const href = a ? a.getAttribute("href") : "";
      if (href && !/^([a-z][a-z0-9+.-]*:|#|\/\/)/i.test(href)) onLink(href, e);
    });
  }
  const source = h("pre.text.md-source", { hidden: true });
  source.textContent = text;
  const fragment = await renderMarkdown(text);
  const parts = [];
  if (fragment) {
    rendered.append(fragment);
    const toggle = h("button.quiet.small", {
      type: "button",
      "aria-pressed": "false",
      onclick: () => {
        const showSource = source.hidden;
        source.hidden = !showSource;
        rendered.hidden = showSource;
        toggle.setAttribute("aria-pressed", String(showSource));
        toggle.textContent = showSource ? "Show formatted" : "Show source";
      },
    }, "Show source");
    parts.push(h("div.vw-subbar", null, toggle), rendered, source);
  } else {
    source.hidden = false;
    parts.push(note("Formatting is unavailable, so the note is shown as plain text.", "muted"), source);
  }
  if (truncated) parts.push(note("Showing the first 200,000 characters. Open the file to see all of it."));
  return parts;
}

export async function codeView(text, language, truncated) {
  return [await renderCode(text, language), truncated ? note("Showing the first 200,000 characters. Open the file to see all of it.") : null];
}

// A web page in a frame that may run its scripts but can reach neither this page nor its token.
export function webPage(rawUrl, name, text) {
  const frame = h("iframe.doc-frame", {
    src: rawUrl,
    title: name,
    sandbox: "allow-scripts allow-popups allow-popups-to-escape-sandbox",
    referrerpolicy: "no-referrer",
  });
  const source = h("pre.text", { hidden: true });
  source.textContent = text || "";
  const toggle = h("button.quiet.small", {
    type: "button",
    onclick: () => {
      const showSource = source.hidden;
      source.hidden = !showSource;
      frame.hidden = showSource;
      toggle.textContent = showSource ? "Show page" : "Show source";
    },
  }, "Show source");
  return [h("div.vw-subbar", null, toggle, h("span.muted", null, "Scripts of this page run apart from Veltrada.")), frame, source];
}

export function pdf(rawUrl, name) {
  return [h("iframe.doc-frame.pdf", { src: rawUrl, title: name })];
}

export function image(rawUrl, name) {
  const img = h("img.doc-image", { src: rawUrl, alt: name });
  const box = h("div.image-box", null, img);
  img.addEventListener("error", () => box.replaceChildren(note("This image couldn't be shown.", "error")));
  return [box];
}

export function media(kind, rawUrl, name) {
  const el = h(kind + ".doc-media", { src: rawUrl, controls: true, preload: "metadata", "aria-label": name });
  const box = h("div.media-box", null, el);
  el.addEventListener("error", () => box.append(note("Your browser can't play this file here. Download it to play it.", "muted")));
  return [box];
}

export function noPreview(format) {
  const what = format === "docx" ? "Word documents" : "Files of this kind";
  return [h("div.vw-none", null, h("p", null, what + " can't be shown here."), h("p.muted", null, "Open or download the file to see it."))];
}
