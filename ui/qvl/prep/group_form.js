// Grouping with totals: the columns to group by and a list of totals, each an aggregate of a
// column under a new name. A group written with its one total in the statement's own keys, or
// with `aggregates`, shows the totals the engine computes and is written as one list on the first
// edit.
import { h, clear } from "../ws/dom.js";
import { AGGREGATES } from "./step_kinds.js";
import { field, text, choice, columnList, namesOf, namesText, firstGiven } from "./form_parts.js";
import { statementsOf } from "./statement_form.js";

const asItems = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === "object") : v && typeof v === "object" ? [v] : []);

// The totals the engine computes: the statement's own aggregate, then `group_expressions` when it
// lists something, else `aggregates`.
function totalsOf(st) {
  const totals = [];
  if (firstGiven(st, ["operation"]) !== undefined) {
    totals.push({ operation: st.operation, value: st.value ?? "", new_column_name: st.new_column_name ?? "" });
  }
  const listed = asItems(st.group_expressions);
  return totals.concat(listed.length ? listed : asItems(st.aggregates));
}

export function groupForm(activity, word, changed, ctx) {
  const { list: statements, attach } = statementsOf(activity, word, { fresh: () => ({}) });
  const st = statements[0];
  const totals = totalsOf(st);
  const edited = () => {
    st.group_expressions = totals;
    for (const key of ["aggregates", "operation", "value", "new_column_name"]) delete st[key];
    attach();
    changed();
  };
  const names = columnList(ctx.columns);
  const by = text(namesText(firstGiven(st, ["columnName", "group_by"])), (v) => {
    st.columnName = namesOf(v);
    delete st.group_by;
    edited();
  }, { list: names.id, "aria-label": "Group by", placeholder: "region, year" });
  const box = h("div.prep-aggregates");
  const draw = () => {
    clear(box);
    totals.forEach((agg, i) => {
      box.append(h("div.prep-condition", null,
        choice(AGGREGATES.map((a) => ({ value: a, label: a.toLowerCase().replace("_", " ") })), String(agg.operation || "COUNT").trim(),
          (v) => { agg.operation = v; edited(); }, { "aria-label": "Total" }),
        h("span", null, "of"),
        text(firstGiven(agg, ["value", "column", "columnName"]), (v) => { agg.value = v.trim(); delete agg.column; delete agg.columnName; edited(); },
          { list: names.id, "aria-label": "Column to total", placeholder: "column" }),
        h("span", null, "as"),
        text(agg.new_column_name, (v) => { agg.new_column_name = v; edited(); }, { "aria-label": "New column name", placeholder: "new column" }),
        h("button.prep-small", { type: "button", "aria-label": "Remove this total", onclick: () => { totals.splice(i, 1); draw(); edited(); } }, "×")));
    });
  };
  draw();
  const add = h("button", { type: "button", onclick: () => { totals.push({ operation: "COUNT", value: "", new_column_name: "" }); draw(); edited(); } }, "+ Total");
  return [names.el, field("Group by", by, "Columns, separated by commas. Leave empty for one row of totals."), box, add];
}
