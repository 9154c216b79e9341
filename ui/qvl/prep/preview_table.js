// One step's preview: its error sentence when it failed, else its columns with their types and
// the first rows.
import { h } from "../ws/dom.js";
import { cellText, countText, msText } from "./prep_format.js";

// The rows a preview reads from each source; its counts and totals are of these rows only.
export const SAMPLE_ROWS = 200;
export const SAMPLE_LABEL = "Preview of the first " + SAMPLE_ROWS + " rows of each source: counts and totals are for these rows.";

// `options.aggregate`: the step totals or groups rows, so its numbers differ from a real run's.
export function previewOf(info, options = {}) {
  if (!info) return h("p.prep-hint", null, "This step was not reached.");
  if (info.status === "failed" || info.status === "skipped") {
    return h("div.prep-step-error", { role: "alert" },
      h("strong", null, info.status === "failed" ? "This step failed" : "This step did not run"), h("p", null, String(info.error || "")));
  }
  const parts = [];
  const facts = [];
  if (info.row_count !== undefined) facts.push(countText(info.row_count, "row", "rows"));
  if (info.columns) facts.push(countText(info.columns.length, "column", "columns"));
  if (info.would_write !== undefined) facts.push("would save " + countText(info.would_write, "row", "rows") + " (a preview saves nothing)");
  if (info.ms !== undefined) facts.push(msText(info.ms));
  parts.push(h("p.prep-sample" + (options.aggregate ? ".aggregate" : ""), { role: "note" }, SAMPLE_LABEL));
  parts.push(h("p.prep-facts", null, facts.join(" · ")));
  const columns = info.columns || [];
  if (columns.length) {
    const types = info.types || {};
    const head = h("tr", null, columns.map((c) => h("th", null, h("span.prep-col", null, String(c)), h("span.prep-type", null, String(types[c] ?? "")))));
    const body = h("tbody", null, (info.rows || []).map((row) => h("tr", null, columns.map((c) => {
      const v = row[c];
      return h("td" + (v === null ? ".null" : ""), null, cellText(v));
    }))));
    parts.push(h("div.prep-table-wrap", null, h("table.prep-table", null, h("thead", null, head), body)));
  }
  return h("div.prep-preview-body", null, parts);
}
