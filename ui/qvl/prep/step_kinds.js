// The step types the screen offers, each with the activity it starts from. The flow format:
// sources and destinations keep their settings in `settings`; a transform keeps its statement
// list under its operation word in `operations`. `inputs` is how many steps a kind reads from:
// 0 (a source), 1, 2 (a join: the first and the second table) or "many".

export const COMPARISONS = [
  "EQUALS", "DOES NOT EQUAL", "GREATER THAN", "GREATER THAN OR EQUAL TO", "LESS THAN",
  "LESS THAN OR EQUAL TO", "CONTAINS", "DOES NOT CONTAIN", "STARTS WITH", "ENDS WITH",
  "IS EMPTY", "IS NOT EMPTY", "IS NULL", "IS NOT NULL",
];
// Comparisons that need no value.
export const NO_VALUE = new Set(["IS EMPTY", "IS NOT EMPTY", "IS NULL", "IS NOT NULL"]);

export const AGGREGATES = ["SUM", "AVG", "MIN", "MAX", "COUNT", "COUNT DISTINCT", "FIRST", "LAST", "MEDIAN", "STDDEV", "STRING_AGG"];

const source = (type, label, name, settings) =>
  ({ type, label, name, role: "source", group: "Read data", inputs: 0, make: () => ({ settings: settings() }) });

// A transform whose operations hold its one word with a first statement to fill in.
const transform = (type, label, name, group, first) =>
  ({ type, label, name, role: "transform", group, inputs: 1,
    make: () => ({ operations: { [type]: first ? [first()] : [] } }) });

export const KINDS = [
  source("rows", "Rows typed in", "Typed rows", () => ({ rows: [{ name: "Ada", amount: 10 }, { name: "Grace", amount: 20 }] })),
  source("file", "Read a file", "Read a file", () => ({ path: "" })),
  source("db_read", "Read from a database", "Read a database", () => ({ kind: "postgres", table: "" })),
  source("http_request", "Get data from an API", "Get data from an API", () => ({ url: "", request_type: "GET" })),
  transform("where", "Keep rows (filter)", "Keep rows", "Change rows", () => ({ columnName: "", operation: "EQUALS", value: "" })),
  transform("dedupe", "Remove duplicate rows", "Remove duplicates", "Change rows", null),
  transform("sort", "Sort rows", "Sort", "Change rows", () => ({ columnName: "", orderby: "ASC" })),
  transform("select", "Pick and rename columns", "Pick columns", "Change columns", () => ({ column_name: "" })),
  transform("custom", "Add a column", "Add a column", "Change columns", () => ({ new_column_name: "", value_source: "manual", value: "" })),
  transform("replace", "Replace values", "Replace", "Change columns", () => ({ columnName: "", find_value: "", value: "" })),
  transform("fill", "Fill empty values", "Fill empty", "Change columns", () => ({ columnName: "", value: "" })),
  transform("clean", "Clean text", "Clean text", "Change columns", () => ({ columnName: "", operation: "TRIM" })),
  transform("cast", "Change column types", "Change types", "Change columns", () => ({ columnName: "", data_type: "double" })),
  transform("split", "Split a column", "Split", "Change columns", () => ({ columnName: "", value: "," })),
  transform("combine", "Combine two columns", "Combine columns", "Change columns", () => ({ columnName_1: "", columnName_2: "", value: " " })),
  transform("regex", "Extract with a pattern", "Extract", "Change columns", () => ({ columnName: "", value: "" })),
  { type: "group", label: "Group and total", role: "transform", group: "Reshape", name: "Group", inputs: 1,
    make: () => ({ operations: { group: [{ columnName: [], group_expressions: [{ operation: "SUM", value: "", new_column_name: "" }] }] } }) },
  transform("pivot", "Pivot or unpivot", "Pivot", "Reshape", () => ({ operation: "PIVOT" })),
  transform("window", "Rank, running total, row before", "Window", "Reshape", () => ({ operation: "ROW_NUMBER" })),
  transform("flatten", "Turn a list into rows", "Flatten", "Reshape", () => ({ unroll_by: "" })),
  { type: "join", label: "Join two tables", role: "transform", group: "Combine", name: "Join", inputs: 2,
    make: () => ({ operations: { join: [{ join_type: "Inner Join (only matching rows)", columnName_1: "", columnName_2: "" }] } }) },
  { type: "append", label: "Stack tables", role: "transform", group: "Combine", name: "Stack", inputs: "many",
    make: () => ({ operations: {} }) },
  { type: "sql", label: "SQL query", role: "transform", group: "Combine", name: "SQL", inputs: "many",
    make: () => ({ settings: { query: "SELECT * FROM data" } }) },
  { type: "file_write", label: "Save to a file", role: "destination", group: "Save", name: "Save to a file", inputs: 1,
    make: () => ({ settings: { path: "My Veltrada/output.csv" } }) },
  { type: "db_write", label: "Save to a database", role: "destination", group: "Save", name: "Save to a database", inputs: 1,
    make: () => ({ settings: { kind: "postgres", table: "", mode: "append" } }) },
  { type: "http_sink", label: "Send to an API", role: "destination", group: "Save", name: "Send to an API", inputs: 1,
    make: () => ({ settings: { url: "", request_type: "POST", send_as: "array" } }) },
];

// The operation words a transform step runs, in its operations.
export const TRANSFORM_WORDS = new Set(["select", "where", "filter", "replace", "split", "fill", "clean", "dedupe", "cast",
  "regex", "combine", "sort", "custom", "derive", "group", "aggregate", "pivot", "window", "flatten"]);

export const ALIASES = { filter: "where", derive: "custom", aggregate: "group", lookup: "join", union: "append", query: "sql",
  inline: "rows", api: "http_request", import: "file", export: "file_write", warehouse: "file_write", database: "db_read", connection: "db_read" };

// Type words of sources the screen has no form for (they read no other step).
export const OTHER_SOURCES = new Set(["http_request", "api"]);

export function typeWordOf(activity) {
  return String(activity.activityType ?? activity.activity_type ?? activity.type ?? "").trim().toLowerCase();
}

export function kindOf(activity) {
  const raw = typeWordOf(activity);
  const type = ALIASES[raw] || raw;
  return KINDS.find((k) => k.type === type) || null;
}

// A new operatorId: "step_" and the lowest free number.
function freeId(activities) {
  const taken = new Set(activities.map((a) => String(a.operatorId)));
  let n = activities.length + 1;
  while (taken.has("step_" + n)) n += 1;
  return "step_" + n;
}

// A new activity of `kind`, reading from `input` (an operatorId) when the kind takes input.
export function newActivity(kind, activities, input) {
  const base = kind.make();
  return {
    operatorId: freeId(activities),
    activityType: kind.type,
    name: kind.name,
    operations: base.operations || {},
    dependencies: kind.inputs === 0 || !input ? [] : [String(input)],
    ...(base.settings ? { settings: base.settings } : {}),
  };
}
