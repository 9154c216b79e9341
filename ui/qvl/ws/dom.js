// Building the page's elements. Text always goes in through textContent, never as markup, so
// a file name or a cell of a document can never become an element of the page.

// h("button.primary", {type: "button", onclick: f}, "Save") → <button class="primary">.
// Children may be strings (made text nodes), nodes, arrays of them, or null/false (skipped).
export function h(spec, attrs, ...children) {
  const [tag, ...classes] = spec.split(".");
  const el = document.createElement(tag || "div");
  if (classes.length) el.className = classes.join(" ");
  if (attrs) {
    for (const [key, value] of Object.entries(attrs)) {
      if (value === undefined || value === null || value === false) continue;
      if (key.startsWith("on") && typeof value === "function") {
        el.addEventListener(key.slice(2), value);
      } else if (key === "dataset") {
        Object.assign(el.dataset, value);
      } else if (key === "text") {
        el.textContent = value;
      } else if (key in el && typeof value !== "string") {
        el[key] = value;
      } else {
        el.setAttribute(key, value === true ? "" : String(value));
      }
    }
  }
  append(el, children);
  return el;
}

function append(el, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) append(el, child);
    else el.append(typeof child === "string" || typeof child === "number" ? String(child) : child);
  }
}

export function clear(el) {
  el.replaceChildren();
  return el;
}

// Replaces an element's children, skipping null, undefined and false as h() does (the DOM's own
// replaceChildren would write them as the text "null").
export function fill(el, ...children) {
  el.replaceChildren();
  append(el, children);
  return el;
}

// A small inline SVG icon from a path list; the paths are constants of this file.
const ICONS = {
  folder: "M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z",
  file: "M6 3h8l5 5v13H6z M14 3v5h5",
  link: "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1 M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
  plus: "M12 5v14 M5 12h14",
  note: "M5 4h14v16H5z M8 8h8 M8 12h8 M8 16h5",
  trash: "M4 7h16 M9 7V4h6v3 M6 7l1 13h10l1-13",
  close: "M6 6l12 12 M18 6L6 18",
  download: "M12 4v11 M7 10l5 5 5-5 M5 20h14",
  open: "M14 4h6v6 M20 4l-9 9 M18 14v6H4V6h6",
  search: "M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14 M16 16l5 5",
  refresh: "M20 12a8 8 0 1 1-2.3-5.7 M20 4v5h-5",
  up: "M12 19V5 M6 11l6-6 6 6",
  book: "M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2z M4 21V5",
  edit: "M4 20h4L19 9l-4-4L4 16z",
  save: "M5 4h11l3 3v13H5z M8 4v5h7V4 M8 20v-6h8v6",
};

export function icon(name) {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("class", "icon");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
  path.setAttribute("d", ICONS[name] || ICONS.file);
  svg.append(path);
  return svg;
}

// Runs `fn` at most once per animation frame, with the latest arguments.
export function perFrame(fn) {
  let queued = false;
  let args = [];
  return (...latest) => {
    args = latest;
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => { queued = false; fn(...args); });
  };
}

// Runs `fn` once `ms` have passed without another call.
export function debounce(fn, ms) {
  let timer = 0;
  const wrapped = (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), ms);
  };
  wrapped.cancel = () => clearTimeout(timer);
  return wrapped;
}
