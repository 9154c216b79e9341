// The settings form of each step type. Each form edits the activity in place and calls
// `changed()` after every edit; `columns` are the input's column names when a preview knows them.
import { h, clear } from "../ws/dom.js";
import { get } from "./prep_api.js";
import { COMPARISONS, NO_VALUE, AGGREGATES, ALIASES } from "./step_kinds.js";
import { field, text, choice, columnList, namesOf, namesText } from "./form_parts.js";
import { SPECS } from "./transform_specs.js";
import { statementForm } from "./statement_form.js";
import { joinForm } from "./join_form.js";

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

const COMPARE_WITH = [
  { value: "", label: "a value" }, { value: "column", label: "another column" },
  { value: "current_date", label: "today" }, { value: "current_datetime", label: "now" },
];
const UNITS = ["day", "week", "month", "year", "hour", "minute", "second"];

// The operations key a form edits: the one the step already has among the kind's words, else
// the kind's own word.
function wordOf(activity, type) {
  const ops = activity.operations || {};
  if (ops[type] !== undefined) return type;
  const alias = Object.keys(ALIASES).find((w) => ALIASES[w] === type && ops[w] !== undefined);
  return alias || type;
}

function statementsOf(activity, word) {
  const ops = activity.operations || (activity.operations = {});
  if (!Array.isArray(ops[word])) ops[word] = ops[word] && typeof ops[word] === "object" ? [ops[word]] : [];
  return ops[word];
}

// Conditions joined by "and"/"or": a statement's `logical` joins it to the statement after it,
// so the word shown before a condition is the one of the condition above.
function whereForm(activity, changed, ctx) {
  const list = statementsOf(activity, wordOf(activity, "where"));
  const names = columnList(ctx.columns);
  const box = h("div.prep-conditions");
  const set = (st, key, v) => { if (v === "" || v === undefined) delete st[key]; else st[key] = v; changed(); };
  const draw = () => {
    clear(box);
    list.forEach((st, i) => {
      const row = h("div.prep-condition");
      const fill = () => {
        clear(row);
        const source = String(st.value_source || "");
        const dated = source === "current_date" || source === "current_datetime";
        const needsValue = !NO_VALUE.has(String(st.operation || "EQUALS"));
        row.append(
          i > 0 ? choice(["AND", "OR"], String(list[i - 1].logical || "AND").toUpperCase(),
            (v) => { list[i - 1].logical = v; changed(); }, { "aria-label": "And or or" }) : h("span.prep-label", null, "Keep rows where"),
          text(st.columnName ?? st.column_name, (v) => { st.columnName = v.trim(); delete st.column_name; changed(); },
            { list: names.id, "aria-label": "Column", placeholder: "column" }),
          choice(COMPARISONS.map((c) => ({ value: c, label: c.toLowerCase() })), String(st.operation || "EQUALS"),
            (v) => { st.operation = v; changed(); fill(); }, { "aria-label": "Comparison" }));
        if (needsValue) {
          row.append(choice(COMPARE_WITH, source, (v) => { set(st, "value_source", v); fill(); }, { "aria-label": "Compare with" }));
          if (source === "column") {
            row.append(text(st.value_column, (v) => set(st, "value_column", v.trim()), { list: names.id, "aria-label": "Other column", placeholder: "column" }));
          } else if (dated) {
            const amount = h("input", { type: "number", value: st.value_offset_amount ?? "", "aria-label": "Offset", placeholder: "0" });
            amount.addEventListener("input", () => set(st, "value_offset_amount", amount.value === "" ? "" : Number(amount.value)));
            row.append(amount,
              choice(UNITS.map((u) => ({ value: u, label: u + "s" })), String(st.value_offset_unit || "day"), (v) => set(st, "value_offset_unit", v), { "aria-label": "Offset unit" }),
              choice([{ value: "ago", label: "before" }, { value: "after", label: "after" }], String(st.value_offset_direction || "after").startsWith("after") ? "after" : "ago",
                (v) => set(st, "value_offset_direction", v), { "aria-label": "Before or after" }));
          } else {
            row.append(text(st.value, (v) => { st.value = v; changed(); }, { "aria-label": "Value", placeholder: "value" }));
          }
        }
        row.append(h("button.prep-small", { type: "button", "aria-label": "Remove this condition",
          onclick: () => { list.splice(i, 1); draw(); changed(); } }, "×"));
      };
      fill();
      box.append(row);
    });
  };
  draw();
  const add = h("button", { type: "button", onclick: () => { list.push({ columnName: "", operation: "EQUALS", value: "" }); draw(); changed(); } }, "+ Condition");
  return [names.el, box, add];
}

function groupForm(activity, changed, ctx) {
  const ops = activity.operations || (activity.operations = {});
  const word = wordOf(activity, "group");
  if (!Array.isArray(ops[word]) || !ops[word].length) ops[word] = [ops[word] && typeof ops[word] === "object" ? ops[word] : {}];
  const st = ops[word][0];
  // A lone aggregate written as the statement's own keys joins the list the form edits.
  if (!Array.isArray(st.group_expressions)) st.group_expressions = Array.isArray(st.aggregates) ? st.aggregates : [];
  delete st.aggregates;
  if (st.operation) {
    st.group_expressions.unshift({ operation: st.operation, value: st.value ?? "", new_column_name: st.new_column_name ?? "" });
    delete st.operation; delete st.value; delete st.new_column_name;
  }
  const list = columnList(ctx.columns);
  const by = text(namesText(st.columnName ?? st.group_by), (v) => {
    st.columnName = namesOf(v);
    delete st.group_by;
    changed();
  }, { list: list.id, "aria-label": "Group by", placeholder: "region, year" });
  const box = h("div.prep-aggregates");
  const draw = () => {
    clear(box);
    st.group_expressions.forEach((agg, i) => {
      box.append(h("div.prep-condition", null,
        choice(AGGREGATES.map((a) => ({ value: a, label: a.toLowerCase().replace("_", " ") })), String(agg.operation || "SUM").toUpperCase(),
          (v) => { agg.operation = v; changed(); }, { "aria-label": "Total" }),
        h("span", null, "of"),
        text(agg.value ?? agg.column ?? agg.columnName, (v) => { agg.value = v.trim(); delete agg.column; delete agg.columnName; changed(); },
          { list: list.id, "aria-label": "Column to total", placeholder: "column" }),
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

const FORMS = { rows: rowsForm, file: fileForm, where: whereForm, group: groupForm, sql: sqlForm, file_write: fileWriteForm, join: joinForm };

function appendForm() {
  return [h("p.prep-intro", null, "Stacks the rows of every input, matching columns by name. A column that an input lacks is empty in its rows.")];
}
FORMS.append = appendForm;

// The form for the activity's type, or a note when the screen does not edit that type.
// `ctx.columns` and `ctx.columns2`: the column names of the first and second input, when known.
export function stepForm(kind, activity, changed, ctx = {}) {
  if (kind && SPECS[kind.type]) return statementForm(activity, wordOf(activity, kind.type), SPECS[kind.type], changed, ctx);
  const build = kind && FORMS[kind.type];
  if (!build) return [h("p.prep-hint", null, "This step's settings can't be edited here; it runs as saved.")];
  return build(activity, changed, ctx);
}
