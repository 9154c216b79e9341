// The settings of a join: how rows of the first and second table are matched, on which pairs of
// columns, and which columns of the second table come along. The first pair of columns is kept
// in `columnName_1`/`columnName_2`, further pairs in `keys`.
import { h, clear } from "../ws/dom.js";
import { field, text, choice, columnList, namesOf, namesText, firstGiven } from "./form_parts.js";
import { statementsOf } from "./statement_form.js";

export const JOIN_TYPES = [
  { value: "Inner Join (only matching rows)", label: "Only rows that match in both tables" },
  { value: "Left Join (all rows of the first table)", label: "Every row of the first table, matched where possible" },
  { value: "Right Join (all rows of the second table)", label: "Every row of the second table, matched where possible" },
  { value: "Full Outer Join (all rows of both)", label: "Every row of both tables" },
  { value: "Left Semi Join (first-table rows that match)", label: "Rows of the first table that have a match" },
  { value: "Left Anti Join (first-table rows without a match)", label: "Rows of the first table without a match" },
  { value: "Cross Join (every pairing)", label: "Every row with every row (no matching)" },
];

// The pairs as the user edits them: the named pair first, then those of `keys`.
function pairsOf(st) {
  const pairs = [];
  if (st.columnName_1 || st.columnName_2) pairs.push([firstGiven(st, ["columnName_1"]) ?? "", firstGiven(st, ["columnName_2"]) ?? ""]);
  for (const key of Array.isArray(st.keys) ? st.keys : []) if (Array.isArray(key) && key.length >= 2) pairs.push([key[0], key[1]]);
  return pairs.length ? pairs : [["", ""]];
}

function storePairs(st, pairs) {
  const [first, ...rest] = pairs;
  st.columnName_1 = first ? first[0] : "";
  st.columnName_2 = first ? first[1] : "";
  if (rest.length) st.keys = rest.map((p) => [p[0], p[1]]); else delete st.keys;
}

export function joinForm(activity, changed, ctx = {}) {
  const { list, attach } = statementsOf(activity, "join", { fresh: () => ({ join_type: JOIN_TYPES[0].value }) });
  const st = list[0];
  const edited = () => { attach(); changed(); };
  const left = columnList(ctx.columns);
  const right = columnList(ctx.columns2);
  const pairs = pairsOf(st);
  // No word at all is an inner join; a word of the flow's own is kept as it is.
  const kind = choice(JOIN_TYPES, String(firstGiven(st, ["join_type", "operation"]) ?? JOIN_TYPES[0].value), (v) => {
    st.join_type = v;
    delete st.operation;
    edited();
  }, { "aria-label": "Rows to keep" });
  const box = h("div.prep-statements");
  const draw = () => {
    clear(box);
    pairs.forEach((pair, i) => {
      const edit = (side) => (v) => { pair[side] = v.trim(); storePairs(st, pairs); edited(); };
      box.append(h("div.prep-statement", null,
        h("label.prep-field.prep-inline", null, h("span.prep-label", null, "First table's column"),
          text(pair[0], edit(0), { list: left.id, "aria-label": "First table's column", placeholder: "column" })),
        h("span", null, "="),
        h("label.prep-field.prep-inline", null, h("span.prep-label", null, "Second table's column"),
          text(pair[1], edit(1), { list: right.id, "aria-label": "Second table's column", placeholder: "column" })),
        pairs.length > 1 ? h("button.prep-small", { type: "button", "aria-label": "Remove this pair",
          onclick: () => { pairs.splice(i, 1); storePairs(st, pairs); draw(); edited(); } }, "×") : null));
    });
  };
  draw();
  const add = h("button", { type: "button", onclick: () => { pairs.push(["", ""]); draw(); edited(); } }, "+ Another pair of columns");
  // Listed columns keep their own settings (a new name, say) while the list is edited.
  const listed = (Array.isArray(st.table_2_columns) ? st.table_2_columns : []).filter((c) => c && typeof c === "object");
  const nameOf = (c) => String(firstGiven(c, ["column_name", "columnName"]) ?? "");
  const bring = text(namesText(listed.map(nameOf).filter(Boolean)), (v) => {
    const names = namesOf(v);
    if (names.length) st.table_2_columns = names.map((n) => listed.find((c) => nameOf(c) === n) || { column_name: n });
    else delete st.table_2_columns;
    edited();
  }, { list: right.id, "aria-label": "Columns of the second table", placeholder: "all of them" });
  return [left.el, right.el,
    field("Rows to keep", kind),
    h("p.prep-intro", null, "Match rows where these columns are equal:"), box, add,
    field("Columns of the second table", bring,
      "Separated by commas. Leave empty for all; a name the first table has too gets _2 added.")];
}
