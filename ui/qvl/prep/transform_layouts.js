// What the settings form of each row and column transform holds: the statement keys the engine
// reads, with labels a user understands. `many` transforms take a list of statements (one line
// each); the others read their first statement only.
import { COMPARISONS, AGGREGATES } from "./step_kinds.js";

const col = (key, label, more = {}) => ({ key, label, kind: "column", placeholder: "column", ...more });
const newName = (placeholder = "same column") =>
  ({ key: "new_column_name", label: "Save as", kind: "text", placeholder, hint: null });
const opts = (pairs) => pairs.map(([value, label]) => ({ value, label }));
// A condition's test; the first choice means no condition at all.
const tests = (none) => [{ value: "", label: none }, ...COMPARISONS.map((c) => ({ value: c, label: c.toLowerCase() }))];

const CLEAN = opts([
  ["TRIM", "Trim spaces at both ends"], ["LOWER", "lower case"], ["UPPER", "UPPER CASE"], ["TITLE", "Title Case"],
  ["REMOVE_SPACES", "Remove all spaces"], ["SINGLE_SPACES", "Single spaces only"], ["NUMBERS_ONLY", "Keep digits only"],
  ["LETTERS_ONLY", "Keep letters only"], ["REMOVE_PUNCTUATION", "Remove punctuation"],
  ["REMOVE_NON_ALPHANUMERIC", "Keep letters and digits only"],
]);

export const CAST_TYPES = opts([
  ["string", "text"], ["integer", "whole number"], ["double", "decimal number"], ["boolean", "true or false"],
  ["date", "date"], ["timestamp", "date and time"], ["time", "time of day"],
]);

// One way for the whole step: the engine takes the first statement that says "aside" or "fail".
const ON_ERROR = opts([["", "leave them empty"], ["aside", "put their rows aside"], ["fail", "stop the run"]]);

const VALUE_SOURCES = opts([
  ["manual", "a fixed value"], ["expression", "an SQL expression"], ["column", "another column"],
  ["current_date", "today's date"], ["current_datetime", "the date and time now"], ["unique_id", "a unique id"],
  ["date_diff_days", "days between two dates"], ["date_sub_days", "a date minus a number of days"],
]);

const source = (st) => String(st.value_source || "");
const hasCondition = (st) => Boolean(st.operation);

const WINDOW_WORDS = opts([
  ["ROW_NUMBER", "row number"], ["RANK", "rank"], ["DENSE_RANK", "dense rank"], ["PERCENT_RANK", "percent rank"],
  ["NTILE", "bucket (ntile)"], ["LAG", "value of the row before"], ["LEAD", "value of the row after"],
  ["RUNNING_TOTAL", "running total"], ["SUM", "sum"], ["AVG", "average"], ["MIN", "minimum"], ["MAX", "maximum"],
  ["COUNT", "count"],
]);
const windowNeedsValue = (st) => !["ROW_NUMBER", "RANK", "DENSE_RANK", "PERCENT_RANK", "NTILE"].includes(String(st.operation || "ROW_NUMBER").toUpperCase());
const isUnpivot = (st) => String(st.operation || "").toUpperCase() === "UNPIVOT";

export const LAYOUTS = {
  select: {
    many: true, add: "+ Column", intro: "Keep only these columns, in this order. Rename one by giving a new name.",
    fresh: () => ({ column_name: "" }),
    fields: [col("column_name", "Column", { alt: ["columnName"] }),
      { key: "renamed_name", label: "New name", kind: "text", alt: ["new_column_name"], placeholder: "same name" }],
  },
  replace: {
    many: true, add: "+ Replacement", intro: "Replace text in a column. Leave Find empty to replace the whole value.",
    fresh: () => ({ columnName: "", find_value: "", value: "" }),
    fields: [col("columnName", "Column", { alt: ["columnName_1"] }),
      { key: "find_value", label: "Find", kind: "text", placeholder: "whole value" },
      { key: "value", label: "Replace with", kind: "text" },
      col("columnName_2", "Only where column", { placeholder: "column", br: true }),
      { key: "operation", label: "Is", kind: "choice", options: tests("(every row)"), redraw: true },
      { key: "condition_value", label: "This value", kind: "text", when: hasCondition },
      { key: "else_value", label: "Elsewhere", kind: "text", placeholder: "keep the value", when: hasCondition },
      newName()],
  },
  split: {
    many: true, add: "+ Split",
    intro: "Split a column's text at a delimiter into two new columns (the text before the first delimiter and between the first and second).",
    fresh: () => ({ columnName: "", value: "," }),
    fields: [col("columnName", "Column", { alt: ["column_name"] }),
      { key: "value", label: "Delimiter", kind: "text", placeholder: "," },
      { key: "new_column_name_1", label: "First part as", kind: "text", placeholder: "column_1" },
      { key: "new_column_name_2", label: "Second part as", kind: "text", placeholder: "column_2" },
      { key: "case", label: "Drop the column", kind: "check", isOn: (v) => ["TRUE", "DROP", "1"].includes(String(v).trim().toUpperCase()) }],
  },
  fill: {
    many: true, add: "+ Column", intro: "Fill empty values of a column.",
    fresh: () => ({ columnName: "", value: "" }),
    fields: [col("columnName", "Column", { alt: ["column_name"] }),
      { key: "value", label: "Fill with", kind: "text" },
      { key: "empty_too", label: "Empty text too", kind: "check", absent: true },
      newName()],
  },
  clean: {
    many: true, add: "+ Column", intro: "Tidy the text of a column.",
    fresh: () => ({ columnName: "", operation: "TRIM" }),
    fields: [col("columnName", "Column", { alt: ["column_name"] }),
      { key: "operation", label: "Clean", kind: "choice", options: CLEAN },
      newName()],
  },
  dedupe: {
    many: true, add: "+ Column", intro: "Keep one row for each value of these columns.",
    empty: "No column picked: only rows that are the same in every column are removed.",
    fresh: () => ({ columnName: "" }),
    fields: [{ key: "columnName", label: "Same value in", kind: "columns", alt: ["column_name"], placeholder: "email, name" }],
  },
  cast: {
    many: true, add: "+ Column", intro: "Change the type of a column.",
    fresh: () => ({ columnName: "", data_type: "double" }),
    shared: [{ key: "on_error", label: "Values that don't convert", kind: "choice", options: ON_ERROR }],
    fields: [col("columnName", "Column", { alt: ["column_name"] }),
      { key: "data_type", label: "Into", kind: "choice", options: CAST_TYPES },
      newName()],
  },
  regex: {
    many: true, add: "+ Pattern", intro: "Take the part of a column's text that matches a regular expression into a new column.",
    fresh: () => ({ columnName: "", value: "" }),
    fields: [col("columnName", "Column", { alt: ["column_name"] }),
      { key: "value", label: "Pattern", kind: "text", placeholder: "([0-9]+)" },
      { key: "group", label: "Group", kind: "number", min: "0", placeholder: "auto" },
      newName("column_extract")],
  },
  combine: {
    many: true, add: "+ Combination", intro: "Join the text of two columns into a new column.",
    fresh: () => ({ columnName_1: "", columnName_2: "", value: " " }),
    fields: [col("columnName_1", "First column"), col("columnName_2", "Second column"),
      { key: "value", label: "Between them", kind: "text" }, newName("first_second")],
  },
  sort: {
    many: true, add: "+ Sort key", intro: "Order the rows. Empty values come last.",
    fresh: () => ({ columnName: "", orderby: "ASC" }),
    fields: [col("columnName", "Column", { alt: ["column_name"] }),
      { key: "orderby", label: "Order", kind: "choice", options: opts([["ASC", "smallest first"], ["DESC", "largest first"]]) }],
  },
  custom: {
    many: true, add: "+ New column", intro: "Add a column (a new column with an existing name replaces it).",
    fresh: () => ({ new_column_name: "", value_source: "manual", value: "" }),
    fields: [{ key: "new_column_name", label: "New column", kind: "text", placeholder: "name" },
      { key: "value_source", label: "Value", kind: "choice", options: VALUE_SOURCES, redraw: true },
      { key: "value", label: "Fixed value", kind: "text", when: (st) => ["", "manual"].includes(source(st)) },
      { key: "numeric", label: "As a number", kind: "check", when: (st) => ["", "manual"].includes(source(st)) },
      { key: "expression", label: "Expression", kind: "text", placeholder: "amount * 2", when: (st) => source(st) === "expression" },
      col("value_column", "From column", { when: (st) => source(st) === "column" }),
      col("date_start_column", "From date", { when: (st) => source(st) === "date_diff_days" }),
      col("date_end_column", "To date", { placeholder: "today", when: (st) => source(st) === "date_diff_days" }),
      col("date_base_column", "Date", { when: (st) => source(st) === "date_sub_days" }),
      col("date_days_column", "Days", { when: (st) => source(st) === "date_sub_days" }),
      col("columnName", "Except where column", { placeholder: "column", br: true }),
      { key: "operation", label: "Is", kind: "choice", options: tests("(no exception)"), redraw: true },
      { key: "condition_value", label: "This value", kind: "text", when: hasCondition },
      { key: "then_value", label: "Use instead", kind: "text", placeholder: "value or column", when: hasCondition }],
  },
  pivot: {
    intro: "Pivot turns the values of one column into columns; unpivot turns columns into rows.",
    fresh: () => ({ operation: "PIVOT" }),
    fields: [{ key: "operation", label: "Turn", kind: "choice", redraw: true,
      options: opts([["PIVOT", "values into columns (pivot)"], ["UNPIVOT", "columns into rows (unpivot)"]]) },
    col("columnName_1", "Column whose values become columns", { when: (st) => !isUnpivot(st) }),
    { key: "case", label: "Total", kind: "choice", fallback: "COUNT", when: (st) => !isUnpivot(st),
      options: AGGREGATES.map((a) => ({ value: a, label: a.toLowerCase() })) },
    col("value", "Of column", { placeholder: "count rows", when: (st) => !isUnpivot(st) }),
    { key: "columnName", label: "One row per", kind: "columns", placeholder: "every other column", when: (st) => !isUnpivot(st) },
    { key: "columnName", label: "Columns to turn into rows", kind: "columns", placeholder: "q1, q2, q3", when: isUnpivot },
    { key: "new_column_name", label: "Name column", kind: "text", placeholder: "attribute", when: isUnpivot },
    { key: "new_column_name_1", label: "Value column", kind: "text", placeholder: "value", when: isUnpivot }],
  },
  window: {
    intro: "Add a column computed over a window of rows: a rank, a running total, the value of the row before.",
    fresh: () => ({ operation: "ROW_NUMBER" }),
    fields: [{ key: "operation", label: "Compute", kind: "choice", options: WINDOW_WORDS, redraw: true },
      col("value", "Of column", { when: windowNeedsValue }),
      { key: "buckets", label: "Buckets", kind: "number", min: "1", placeholder: "4", when: (st) => String(st.operation || "").toUpperCase() === "NTILE" },
      { key: "columnName", label: "Within each", kind: "columns", placeholder: "all rows" },
      col("columnName_2", "Ordered by", { alt: ["order_by"], placeholder: "no order" }),
      { key: "orderby", label: "Order", kind: "choice", options: opts([["ASC", "smallest first"], ["DESC", "largest first"]]) },
      newName("named after what it computes")],
  },
  flatten: {
    intro: "Turn a column holding a list into one row per item (a list of objects gives a column per field).",
    fresh: () => ({ unroll_by: "" }),
    fields: [col("unroll_by", "List column", { placeholder: "items or order.items" })],
  },
};
