// Uploads into My Veltrada, one file after another, with a progress panel that stays in view
// wherever the upload was started (the Add pop-up, a drop on the list, the empty state).
import { h } from "./dom.js";
import { uploadFile } from "./api.js";
import { bytes } from "./format.js";
import { toast } from "./feedback.js";
import * as ws from "./workspace.js";

let queue = Promise.resolve();

function panel() {
  let el = document.getElementById("upload_panel");
  if (!el) {
    el = h("div.upload-panel", { id: "upload_panel", role: "status", "aria-live": "polite", hidden: true });
    document.body.append(el);
  }
  return el;
}

// Uploads the files in order; resolves with the names the server stored them under.
export function uploadFiles(files) {
  const list = [...files];
  if (!list.length) return Promise.resolve([]);
  const run = queue.then(() => send(list));
  queue = run.catch(() => {});
  return run;
}

async function send(files) {
  const el = panel();
  const label = h("div.upload-label");
  const bar = h("div.upload-bar-fill");
  const track = h("div.upload-bar", { role: "progressbar", "aria-valuemin": "0", "aria-valuemax": "100", "aria-valuenow": "0", "aria-label": "Upload progress" }, bar);
  el.replaceChildren(label, track);
  el.hidden = false;
  const total = files.reduce((n, f) => n + f.size, 0) || 1;
  let before = 0;
  const stored = [];
  const failed = [];
  for (let i = 0; i < files.length; i++) {
    const file = files[i];
    const show = (sent) => {
      const pct = Math.min(100, Math.round(((before + sent) / total) * 100));
      label.textContent = "Uploading " + (files.length > 1 ? (i + 1) + " of " + files.length + ": " : "") + file.name + " (" + bytes(file.size) + ") · " + pct + "%";
      bar.style.width = pct + "%";
      track.setAttribute("aria-valuenow", String(pct));
    };
    show(0);
    try {
      const answer = await uploadFile(file, (sent) => show(sent));
      stored.push(answer.name);
    } catch (e) {
      failed.push(file.name + ": " + e.message);
    }
    before += file.size;
  }
  el.hidden = true;
  if (stored.length) {
    // Where the files went: the top of My Veltrada, under the names stored (a taken name gets " (2)").
    toast(stored.length === 1
      ? "Uploaded “" + stored[0] + "” into My Veltrada, at its top level."
      : "Uploaded " + stored.length + " files into My Veltrada, at its top level: " + stored.join(", ") + ".");
    await ws.reload();
    window.dispatchEvent(new CustomEvent("vt:reveal", { detail: { name: stored[stored.length - 1], folder_path: "" } }));
  }
  for (const f of failed) toast("Not uploaded: " + f, "error");
  return stored;
}

// Opens the system's file chooser and uploads what was chosen.
export function chooseUpload() {
  const input = h("input", { type: "file", multiple: true, hidden: true });
  input.addEventListener("change", () => { uploadFiles(input.files); input.remove(); });
  document.body.append(input);
  input.click();
}
