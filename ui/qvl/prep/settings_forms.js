// The forms of the steps that keep their settings in one object: typed rows, a file to read, an
// SQL query and a file to save. Each edits the object the engine reads (the step's `settings`,
// else the settings kept in its operations) and adds `settings` only when the user first edits.
import { h, clear, icon } from "../ws/dom.js";
import { get } from "./prep_api.js";
import { field, text, choice, firstGiven } from "./form_parts.js";

function typeWord(activity) {
  return String(firstGiven(activity, ["activityType", "activity_type", "type"]) ?? "").trim().toLowerCase();
}

// The settings object of a step, read as the engine reads it, and `edited()` to call after a
// change so that an object made up here becomes the step's own.
export function settingsOf(activity, changed) {
  const own = (v) => (Array.isArray(v) ? v[0] : v);
  const isObject = (v) => v && typeof v === "object" && !Array.isArray(v);
  if (activity.settings !== undefined && activity.settings !== null) {
    const s = own(activity.settings);
    if (isObject(s)) return { settings: s, edited: changed };
  } else {
    const ops = isObject(activity.operations) ? activity.operations : {};
    for (const key of [typeWord(activity), "call", "settings"]) {
      const s = own(ops[key]);
      if (isObject(s) && Object.keys(s).length) return { settings: s, edited: changed };
    }
  }
  const made = {};
  return { settings: made, edited: () => { activity.settings = made; changed(); } };
}

export function rowsForm(activity, changed) {
  const { settings, edited } = settingsOf(activity, changed);
  const area = h("textarea.prep-code", { rows: 8, spellcheck: "false", "aria-label": "Rows as JSON" });
  area.value = JSON.stringify(settings.rows || [], null, 2);
  const problem = h("p.prep-problem", { hidden: true });
  area.addEventListener("input", () => {
    let rows;
    try { rows = JSON.parse(area.value); } catch { rows = null; }
    const good = Array.isArray(rows) && rows.every((r) => r && typeof r === "object" && !Array.isArray(r));
    problem.hidden = good;
    problem.textContent = good ? "" : "Write a list of rows, each like {\"name\": \"Ada\", \"amount\": 10}.";
    if (good) { settings.rows = rows; edited(); }
  });
  return [field("Rows", area, "A JSON list of objects; each key becomes a column."), problem];
}

export function fileForm(activity, changed) {
  const { settings, edited } = settingsOf(activity, changed);
  const setPath = (v) => { settings.path = v; delete settings.file; edited(); };
  const path = text(firstGiven(settings, ["path", "file"]), setPath, { name: "path", "aria-label": "File path" });
  const browser = h("div.prep-files");
  // The folders walked into, so that Up goes back the way it came (linked folders have full paths).
  const trail = [];
  const open = async (folder) => {
    clear(browser);
    let answer;
    try { answer = await get("files", folder ? { path: folder } : {}); } catch (e) { browser.append(h("p.prep-problem", null, e.message)); return; }
    if (trail.length) {
      browser.append(h("button.prep-file.up", { type: "button", onclick: () => { trail.pop(); open(trail[trail.length - 1] || ""); } }, "↑ Up"));
    }
    for (const entry of answer.files || []) {
      browser.append(h("button.prep-file" + (entry.dir ? ".dir" : ""), {
        type: "button",
        title: entry.linked ? "Linked folder " + String(entry.path) : undefined,
        onclick: () => {
          if (entry.dir) { trail.push(String(entry.path)); open(String(entry.path)); return; }
          path.value = String(entry.path);
          setPath(path.value);
        },
      }, entry.dir ? icon(entry.linked ? "link" : "folder") : null, String(entry.name)));
    }
    if (!(answer.files || []).length) browser.append(h("p.prep-hint", null, "No data files here."));
  };
  open("");
  return [field("File", path, "A CSV, TSV, JSON, NDJSON, Parquet or Excel file. Pick one from the My folder or a linked folder below, or type its path."), browser];
}

export function sqlForm(activity, changed) {
  // An SQL step with empty settings runs the query kept under `sql` in its operations.
  const ops = activity.operations && typeof activity.operations === "object" ? activity.operations : {};
  const emptySettings = !activity.settings || (typeof activity.settings === "object" && !Object.keys(activity.settings).length);
  const kept = emptySettings && ops.sql && typeof ops.sql === "object" ? (Array.isArray(ops.sql) ? ops.sql[0] : ops.sql) : null;
  const { settings, edited } = kept ? { settings: kept, edited: changed } : settingsOf(activity, changed);
  const area = h("textarea.prep-code", { rows: 6, spellcheck: "false", "aria-label": "SQL query" });
  area.value = String(firstGiven(settings, ["query", "sql"]) ?? "");
  area.addEventListener("input", () => { settings.query = area.value; delete settings.sql; edited(); });
  return [field("Query", area, "A SELECT. The input is a table called data (and input_1, input_2… for each input).")];
}

const FORMATS = [
  { value: "", label: "From the file name" }, { value: "csv", label: "CSV" }, { value: "tsv", label: "TSV" },
  { value: "parquet", label: "Parquet" }, { value: "json", label: "JSON" }, { value: "ndjson", label: "NDJSON" },
  { value: "xlsx", label: "Excel" },
];

export function fileWriteForm(activity, changed) {
  const { settings, edited } = settingsOf(activity, changed);
  const set = (key, v) => { if (v) settings[key] = v; else delete settings[key]; };
  const format = (v) => {
    set("format", v);
    // Tab-separated text is CSV with a tab between fields, whatever the file is called.
    if (v === "tsv") settings.delimiter = "\t"; else if (settings.delimiter === "\t") delete settings.delimiter;
    edited();
  };
  // Anything but "append" replaces the file.
  const appending = String(settings.mode ?? "").trim().toLowerCase() === "append";
  return [
    field("Save as", text(settings.path, (v) => { settings.path = v; edited(); }, { name: "path", "aria-label": "Save as" }),
      "A path in the home folder, such as My Veltrada/result.parquet, or a full path."),
    field("Format", choice(FORMATS, settings.format || "", format, { "aria-label": "Format" })),
    field("If the file exists", choice([{ value: "", label: "Replace it" }, { value: "append", label: "Add the rows (CSV, NDJSON)" }],
      appending ? "append" : "", (v) => { set("mode", v); edited(); }, { "aria-label": "If the file exists" })),
  ];
}
