// The step types the screen offers, each with the activity it starts from. The flow format:
// sources and destinations keep their settings in `settings`; a transform keeps its statement
// list under its operation word in `operations`.

export const COMPARISONS = [
  "EQUALS", "DOES NOT EQUAL", "GREATER THAN", "GREATER THAN OR EQUAL TO", "LESS THAN",
  "LESS THAN OR EQUAL TO", "CONTAINS", "DOES NOT CONTAIN", "STARTS WITH", "ENDS WITH",
  "IS EMPTY", "IS NOT EMPTY", "IS NULL", "IS NOT NULL",
];
// Comparisons that need no value.
export const NO_VALUE = new Set(["IS EMPTY", "IS NOT EMPTY", "IS NULL", "IS NOT NULL"]);

export const AGGREGATES = ["SUM", "AVG", "MIN", "MAX", "COUNT", "COUNT DISTINCT", "FIRST", "LAST", "MEDIAN"];

export const KINDS = [
  { type: "rows", label: "Rows typed in", role: "source", name: "Typed rows",
    make: () => ({ settings: { rows: [{ name: "Ada", amount: 10 }, { name: "Grace", amount: 20 }] } }) },
  { type: "file", label: "Read a file", role: "source", name: "Read a file",
    make: () => ({ settings: { path: "" } }) },
  { type: "where", label: "Keep rows (filter)", role: "transform", name: "Keep rows",
    make: () => ({ operations: { where: [{ columnName: "", operation: "EQUALS", value: "" }] } }) },
  { type: "group", label: "Group and total", role: "transform", name: "Group",
    make: () => ({ operations: { group: [{ columnName: [], group_expressions: [{ operation: "SUM", value: "", new_column_name: "" }] }] } }) },
  { type: "sql", label: "SQL query", role: "transform", name: "SQL",
    make: () => ({ settings: { query: "SELECT * FROM data" } }) },
  { type: "file_write", label: "Save to a file", role: "destination", name: "Save to a file",
    make: () => ({ settings: { path: "My Veltrada/output.csv" } }) },
];

export function kindOf(activity) {
  const type = String(activity.activityType ?? activity.activity_type ?? activity.type ?? "").trim().toLowerCase();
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
    dependencies: kind.role === "source" || !input ? [] : [String(input)],
    ...(base.settings ? { settings: base.settings } : {}),
  };
}
