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

// A choice among `options` ({value, label} or plain words). A value written in another case is
// shown as its option; a value that is none of them is kept as an extra option of its own, so
// that opening a form never changes what a step does.
export function choice(options, value, onChange, attrs = {}) {
  const list = options.map((o) => (typeof o === "object" ? o : { value: o, label: o }));
  const wanted = String(value ?? "");
  const match = list.find((o) => String(o.value) === wanted) || list.find((o) => String(o.value).toUpperCase() === wanted.toUpperCase());
  if (!match && wanted !== "") list.unshift({ value: wanted, label: wanted });
  const select = h("select", attrs, list.map((o) => h("option", { value: o.value }, o.label)));
  select.value = match ? String(match.value) : wanted;
  select.addEventListener("change", () => onChange(select.value));
  return select;
}

// The first of `keys` whose value is given (neither absent, null nor the empty text), the way the
// engine reads alternative keys.
export function firstGiven(object, keys) {
  for (const key of keys) {
    const v = object ? object[key] : undefined;
    if (v !== undefined && v !== null && v !== "") return v;
  }
  return undefined;
}

// A flag as the engine reads it: a number other than 0, or any word but false, no, off and 0.
export function flagOn(value, absent = false) {
  if (value === undefined || value === null) return absent;
  if (typeof value === "boolean") return value;
  if (typeof value === "number") return value !== 0;
  const word = String(value).trim().toLowerCase();
  return !(word === "" || word === "false" || word === "no" || word === "off" || word === "0");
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
