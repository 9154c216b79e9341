// The conditions of a filter: column, comparison and what it is compared with (a value, another
// column, or today or now moved by an offset), joined by "and" or "or". A statement's `logical`
// joins it to the statement after it, so the word shown before a condition is the one of the
// condition above.
import { h, clear } from "../ws/dom.js";
import { COMPARISONS, NO_VALUE } from "./step_kinds.js";
import { text, choice, columnList, firstGiven } from "./form_parts.js";
import { statementsOf } from "./statement_form.js";

const COMPARE_WITH = [
  { value: "", label: "a value" }, { value: "column", label: "another column" },
  { value: "current_date", label: "today" }, { value: "current_datetime", label: "now" },
];
const UNITS = ["day", "week", "month", "year", "hour", "minute", "second"];

// The engine subtracts for these words and adds for any other.
function isBefore(direction) {
  const word = String(direction ?? "").trim().toLowerCase();
  return ["before", "ago", "minus", "-"].some((w) => word.startsWith(w));
}

// "days" and "Day" are the unit day.
function unitOf(unit) {
  return String(unit ?? "day").trim().toLowerCase().replace(/s+$/, "");
}

export function whereForm(activity, word, changed, ctx) {
  const { list, attach } = statementsOf(activity, word);
  const edited = () => { attach(); changed(); };
  const names = columnList(ctx.columns);
  const box = h("div.prep-conditions");
  const set = (st, key, v) => { if (v === "" || v === undefined) delete st[key]; else st[key] = v; edited(); };
  const remove = (i) => {
    // The word before the condition after the removed one stays what it was.
    if (i > 0) {
      if (list[i].logical !== undefined) list[i - 1].logical = list[i].logical; else delete list[i - 1].logical;
    }
    list.splice(i, 1);
    draw();
    edited();
  };
  const draw = () => {
    clear(box);
    list.forEach((st, i) => {
      const row = h("div.prep-condition");
      const fill = () => {
        clear(row);
        const source = String(st.value_source || "");
        const dated = source === "current_date" || source === "current_datetime";
        const needsValue = !NO_VALUE.has(String(st.operation || "EQUALS").toUpperCase());
        row.append(
          i > 0 ? choice(["AND", "OR"], String(list[i - 1].logical || "AND").trim().toUpperCase() === "OR" ? "OR" : "AND",
            (v) => { list[i - 1].logical = v; edited(); }, { "aria-label": "And or or" }) : h("span.prep-label", null, "Keep rows where"),
          text(firstGiven(st, ["columnName", "column_name"]), (v) => { st.columnName = v.trim(); delete st.column_name; edited(); },
            { list: names.id, "aria-label": "Column", placeholder: "column" }),
          choice(COMPARISONS.map((c) => ({ value: c, label: c.toLowerCase() })), String(st.operation || "EQUALS"),
            (v) => { st.operation = v; edited(); fill(); }, { "aria-label": "Comparison" }));
        if (needsValue) {
          row.append(choice(COMPARE_WITH, source, (v) => { set(st, "value_source", v); fill(); }, { "aria-label": "Compare with" }));
          if (source === "column") {
            row.append(text(st.value_column, (v) => set(st, "value_column", v.trim()), { list: names.id, "aria-label": "Other column", placeholder: "column" }));
          } else if (dated) {
            const amount = h("input", { type: "number", value: st.value_offset_amount ?? "", "aria-label": "Offset", placeholder: "0" });
            amount.addEventListener("input", () => set(st, "value_offset_amount", amount.value === "" ? "" : Number(amount.value)));
            row.append(amount,
              choice(UNITS.map((u) => ({ value: u, label: u + "s" })), UNITS.includes(unitOf(st.value_offset_unit)) ? unitOf(st.value_offset_unit) : String(st.value_offset_unit),
                (v) => set(st, "value_offset_unit", v), { "aria-label": "Offset unit" }),
              choice([{ value: "ago", label: "before" }, { value: "after", label: "after" }], isBefore(st.value_offset_direction) ? "ago" : "after",
                (v) => set(st, "value_offset_direction", v), { "aria-label": "Before or after" }));
          } else {
            row.append(text(st.value, (v) => { st.value = v; edited(); }, { "aria-label": "Value", placeholder: "value" }));
          }
        }
        row.append(h("button.prep-small", { type: "button", "aria-label": "Remove this condition", onclick: () => remove(i) }, "×"));
      };
      fill();
      box.append(row);
    });
  };
  draw();
  const add = h("button", { type: "button", onclick: () => { list.push({ columnName: "", operation: "EQUALS", value: "" }); draw(); edited(); } }, "+ Condition");
  return [names.el, box, add];
}
