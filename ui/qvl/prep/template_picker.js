// The starter flows offered beside New flow: picking one saves a new flow made of its steps.
import { h, clear } from "../ws/dom.js";
import { get } from "./prep_api.js";

// The list of starters; `onPick(template)` makes the flow.
export function templatePicker(onPick) {
  const list = h("div.prep-templates", { role: "group", "aria-label": "Start from a template" });
  get("templates").then((answer) => {
    clear(list);
    for (const t of answer.templates || []) {
      list.append(h("button.prep-template", { type: "button", title: String(t.help || ""), dataset: { templateId: String(t.id) },
        onclick: () => onPick(t) }, h("strong", null, String(t.name)), h("span", null, String(t.help || ""))));
    }
  }).catch(() => { list.hidden = true; });
  return list;
}
