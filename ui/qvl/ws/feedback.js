// Short messages (toasts) and the confirmation and message dialogs of the page.
import { h } from "./dom.js";

// The toasts live in a popover so that they show above an open dialog too; showing it again
// puts it on top of whatever opened since.
function toastArea() {
  let area = document.getElementById("toasts");
  if (!area) {
    area = h("div", { id: "toasts", "aria-live": "polite" });
    document.body.append(area);
  }
  if (typeof area.showPopover === "function") {
    area.setAttribute("popover", "manual");
    if (area.matches(":popover-open")) area.hidePopover();
    area.showPopover();
  }
  return area;
}

// Shows a message for a few seconds; `kind` "error" stays longer and is announced at once.
export function toast(message, kind = "info") {
  const item = h("div.toast." + kind, { role: kind === "error" ? "alert" : "status" }, message);
  toastArea().append(item);
  setTimeout(() => item.classList.add("leaving"), kind === "error" ? 7000 : 3500);
  setTimeout(() => item.remove(), kind === "error" ? 7400 : 3900);
  return item;
}

let dialogs = 0;

// A modal dialog; resolves with the value of the button pressed, or null for Escape.
function dialog({ title, body, buttons, className }) {
  return new Promise((resolve) => {
    const titleId = "dialog_title_" + ++dialogs;
    const box = h("dialog.dialog" + (className ? "." + className : ""), { "aria-labelledby": titleId });
    const row = h("div.dialog-buttons");
    let result = null;
    for (const b of buttons) {
      row.append(h("button" + (b.kind ? "." + b.kind : ""), {
        type: "button",
        onclick: () => { result = b.value; box.close(); },
        dataset: { value: String(b.value) },
      }, b.label));
    }
    box.append(h("h2", { id: titleId }, title), body ? h("div.dialog-body", null, body) : null, row);
    box.addEventListener("close", () => { box.remove(); resolve(result); });
    document.body.append(box);
    box.showModal();
    const preferred = buttons.find((b) => b.focus) || buttons[0];
    const index = buttons.indexOf(preferred);
    row.children[index].focus();
  });
}

// Asks before something is done; true when the user agreed.
export async function confirmAction(title, body, action, kind = "danger") {
  const answer = await dialog({
    title,
    body,
    buttons: [
      { label: "Cancel", value: false, focus: true },
      { label: action, value: true, kind },
    ],
  });
  return answer === true;
}

export function message(title, body) {
  return dialog({ title, body, buttons: [{ label: "OK", value: true, kind: "primary" }] });
}
