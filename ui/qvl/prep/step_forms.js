// The settings form of each step type. Each form edits the activity in place and calls
// `changed()` after every edit; `columns` are the input's column names when a preview knows them.
import { h, clear } from "../ws/dom.js";
import { get } from "./prep_api.js";
import { COMPARISONS, NO_VALUE, AGGREGATES } from "./step_kinds.js";

let lists = 0;

function field(label, control, hint) {
  return h("label.prep-field", null, h("span.prep-label", null, label), control, hint ? h("span.prep-hint", null, hint) : null);
}

function text(value, onInput, attrs = {}) {
  const input = h("input", { type: "text", value: value ?? "", ...attrs });
  input.addEventListener("input", () => onInput(input.value));
  return input;
}

function choice(options, value, onChange, attrs = {}) {
  const select = h("select", attrs, options.map((o) => h("option", { value: o.value ?? o }, o.label ?? o)));
  select.value = value ?? "";
  select.addEventListener("change", () => onChange(select.value));
  return select;
}

function columnList(columns) {
  const id = "prep_cols_" + ++lists;
  return { id, el: h("datalist", { id }, (columns || []).map((c) => h("option", { value: c }))) };
}

function rowsForm(activity, changed) {
  const settings = activity.settings || (activity.settings = {});
  const area = h("textarea.prep-code", { rows: 8, spellcheck: "false", "aria-label": "Rows as JSON" });
  area.value = JSON.stringify(settings.rows || [], null, 2);
  const problem = h("p.prep-problem", { hidden: true });
  area.addEventListener("input", () => {
    let rows;
    try { rows = JSON.parse(area.value); } catch { rows = null; }
    const good = Array.isArray(rows) && rows.every((r) => r && typeof r === "object" && !Array.isArray(r));
    problem.hidden = good;
    problem.textContent = good ? "" : "Write a list of rows, each like {\"name\": \"Ada\", \"amount\": 10}.";
    if (good) { settings.rows = rows; changed(); }
  });
  return [field("Rows", area, "A JSON list of objects; each key becomes a column."), problem];
}

function fileForm(activity, changed) {
  const settings = activity.settings || (activity.settings = {});
  const path = text(settings.path, (v) => { settings.path = v; changed(); }, { name: "path", "aria-label": "File path" });
  const browser = h("div.prep-files");
  const open = async (folder) => {
    clear(browser);
    let answer;
    try { answer = await get("files", { path: folder }); } catch (e) { browser.append(h("p.prep-problem", null, e.message)); return; }
    if (folder) browser.append(h("button.prep-file.up", { type: "button", onclick: () => open(folder.split("/").slice(0, -1).join("/")) }, "↑ Up"));
    for (const entry of answer.files || []) {
      browser.append(h("button.prep-file" + (entry.dir ? ".dir" : ""), {
        type: "button",
        onclick: () => {
          if (entry.dir) { open(String(entry.path)); return; }
          settings.path = String(entry.path);
          path.value = settings.path;
          changed();
        },
      }, (entry.dir ? "📁 " : "") + String(entry.name)));
    }
    if (!(answer.files || []).length) browser.append(h("p.prep-hint", null, "No data files here."));
  };
  open("");
  return [field("File", path, "A CSV, TSV, JSON, NDJSON, Parquet or Excel file. Pick one from the My folder below or type its path."), browser];
}

function whereForm(activity, changed, columns) {
  const ops = activity.operations || (activity.operations = {});
  if (!Array.isArray(ops.where)) ops.where = ops.where ? [ops.where] : [];
  const list = columnList(columns);
  const box = h("div.prep-conditions");
  const draw = () => {
    clear(box);
    ops.where.forEach((st, i) => {
      const value = text(st.value, (v) => { st.value = v; changed(); }, { "aria-label": "Value", placeholder: "value" });
      value.hidden = NO_VALUE.has(st.operation);
      box.append(h("div.prep-condition", null,
        i > 0 ? choice(["AND", "OR"], st.logical || "AND", (v) => { st.logical = v; changed(); }, { "aria-label": "And or or" }) : h("span.prep-label", null, "Keep rows where"),
        text(st.columnName, (v) => { st.columnName = v; changed(); }, { list: list.id, "aria-label": "Column", placeholder: "column" }),
        choice(COMPARISONS.map((c) => ({ value: c, label: c.toLowerCase() })), st.operation || "EQUALS",
          (v) => { st.operation = v; value.hidden = NO_VALUE.has(v); changed(); }, { "aria-label": "Comparison" }),
        value,
        h("button.prep-small", { type: "button", "aria-label": "Remove this condition", onclick: () => { ops.where.splice(i, 1); draw(); changed(); } }, "×")));
    });
  };
  draw();
  const add = h("button", { type: "button", onclick: () => { ops.where.push({ columnName: "", operation: "EQUALS", value: "" }); draw(); changed(); } }, "+ Condition");
  return [list.el, box, add];
}

function groupForm(activity, changed, columns) {
  const ops = activity.operations || (activity.operations = {});
  if (!Array.isArray(ops.group) || !ops.group.length) ops.group = [ops.group && typeof ops.group === "object" ? ops.group : {}];
  const st = ops.group[0];
  if (!Array.isArray(st.group_expressions)) st.group_expressions = [];
  const list = columnList(columns);
  const names = [].concat(st.columnName ?? st.group_by ?? []).join(", ");
  const by = text(names, (v) => {
    st.columnName = v.split(",").map((s) => s.trim()).filter(Boolean);
    delete st.group_by;
    changed();
  }, { list: list.id, "aria-label": "Group by", placeholder: "region, year" });
  const box = h("div.prep-aggregates");
  const draw = () => {
    clear(box);
    st.group_expressions.forEach((agg, i) => {
      box.append(h("div.prep-condition", null,
        choice(AGGREGATES.map((a) => ({ value: a, label: a.toLowerCase() })), String(agg.operation || "SUM").toUpperCase(),
          (v) => { agg.operation = v; changed(); }, { "aria-label": "Total" }),
        h("span", null, "of"),
        text(agg.value ?? agg.column, (v) => { agg.value = v; delete agg.column; changed(); }, { list: list.id, "aria-label": "Column to total", placeholder: "column" }),
        h("span", null, "as"),
        text(agg.new_column_name, (v) => { agg.new_column_name = v; changed(); }, { "aria-label": "New column name", placeholder: "new column" }),
        h("button.prep-small", { type: "button", "aria-label": "Remove this total", onclick: () => { st.group_expressions.splice(i, 1); draw(); changed(); } }, "×")));
    });
  };
  draw();
  const add = h("button", { type: "button", onclick: () => { st.group_expressions.push({ operation: "COUNT", value: "", new_column_name: "" }); draw(); changed(); } }, "+ Total");
  return [list.el, field("Group by", by, "Columns, separated by commas. Leave empty for one row of totals."), box, add];
}

function sqlForm(activity, changed) {
  const settings = activity.settings || (activity.settings = {});
  const area = h("textarea.prep-code", { rows: 6, spellcheck: "false", "aria-label": "SQL query" });
  area.value = settings.query ?? settings.sql ?? "";
  area.addEventListener("input", () => { settings.query = area.value; delete settings.sql; changed(); });
  return [field("Query", area, "A SELECT. The input is a table called data (and input_1, input_2… for each input).")];
}

const FORMATS = [
  { value: "", label: "From the file name" }, { value: "csv", label: "CSV" }, { value: "tsv", label: "TSV" },
  { value: "parquet", label: "Parquet" }, { value: "json", label: "JSON" }, { value: "ndjson", label: "NDJSON" },
  { value: "xlsx", label: "Excel" },
];

function fileWriteForm(activity, changed) {
  const settings = activity.settings || (activity.settings = {});
  const set = (key, v) => { if (v) settings[key] = v; else delete settings[key]; changed(); };
  return [
    field("Save as", text(settings.path, (v) => { settings.path = v; changed(); }, { name: "path", "aria-label": "Save as" }),
      "A path in the home folder, such as My Veltrada/result.parquet, or a full path."),
    field("Format", choice(FORMATS, settings.format || "", (v) => set("format", v), { "aria-label": "Format" })),
    field("If the file exists", choice([{ value: "", label: "Replace it" }, { value: "append", label: "Add the rows (CSV, NDJSON)" }],
      settings.mode || "", (v) => set("mode", v), { "aria-label": "If the file exists" })),
  ];
}

const FORMS = { rows: rowsForm, file: fileForm, where: whereForm, group: groupForm, sql: sqlForm, file_write: fileWriteForm };

// The form for the activity's type, or a note when the screen does not edit that type.
export function stepForm(kind, activity, changed, columns) {
  const build = kind && FORMS[kind.type];
  if (!build) return [h("p.prep-hint", null, "This step's settings can't be edited here; it runs as saved.")];
  return build(activity, changed, columns);
}
