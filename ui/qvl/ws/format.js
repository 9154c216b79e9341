// How sizes, dates and counts read on the page.

export function bytes(n) {
  if (typeof n !== "number" || !isFinite(n) || n < 0) return "";
  if (n < 1024) return n + " B";
  const units = ["KB", "MB", "GB", "TB"];
  let value = n / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit += 1; }
  return (value < 10 ? value.toFixed(1) : Math.round(value)) + " " + units[unit];
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})/;
const dateFormat = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" });

// "2024-03-05" (or an ISO date-time) → the user's short local form; anything else unchanged.
export function day(text) {
  if (typeof text !== "string") return "";
  const m = DAY.exec(text);
  if (!m) return text;
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return isNaN(date) ? text : dateFormat.format(date);
}

const numberFormat = new Intl.NumberFormat();
export function count(n) {
  return numberFormat.format(n);
}

export function plural(n, one, many) {
  return count(n) + " " + (n === 1 ? one : many || one + "s");
}

// Names of the document formats as the user reads them.
export const FORMAT_NAMES = {
  csv: "CSV table", tsv: "TSV table", json: "JSON", ndjson: "NDJSON", txt: "Text",
  md: "Markdown", code: "Code", html: "Web page", pdf: "PDF", image: "Image", video: "Video",
  audio: "Audio", xlsx: "Spreadsheet", docx: "Word document", other: "Other",
};

export function formatName(format) {
  return FORMAT_NAMES[format] || format || "Other";
}

// The file name without its extension, as notes are titled.
export function stem(name) {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

export function extension(name) {
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
}
