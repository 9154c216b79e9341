// The small controls the step forms are made of: a labelled field, a text box, a choice, and
// the list of known column names a column box suggests from.
import { h } from "../ws/dom.js";

let lists = 0;

export function field(label, control, hint) {
  return h("label.prep-field", null, h("span.prep-label", null, label), control, hint ? h("span.prep-hint", null, hint) : null);
}

export function text(value, onInput, attrs = {}) {
  const input = h("input", { type: "text", value: value ?? "", ...attrs });
  input.addEventListener("input", () => onInput(input.value));
  return input;
}

export function choice(options, value, onChange, attrs = {}) {
  const select = h("select", attrs, options.map((o) => h("option", { value: o.value ?? o }, o.label ?? o)));
  select.value = value ?? "";
  select.addEventListener("change", () => onChange(select.value));
  return select;
}

// A <datalist> of the column names, for the `list` attribute of column boxes.
export function columnList(columns) {
  const id = "prep_cols_" + ++lists;
  return { id, el: h("datalist", { id }, (columns || []).map((c) => h("option", { value: c }))) };
}

// Names typed as "a, b" as a list, and back.
export function namesOf(textValue) {
  return String(textValue).split(",").map((s) => s.trim()).filter(Boolean);
}

export function namesText(value) {
  return [].concat(value ?? []).filter((v) => v !== null && v !== "").join(", ");
}
