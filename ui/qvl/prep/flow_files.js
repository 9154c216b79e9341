// Flow files: a flow saved to a file as the server exports it, a flow file read back in as a new
// flow, and a copy of a flow made the same way (so a copy holds no other flow's secrets).
import { get, post, postText, PrepError } from "./prep_api.js";

// The file name a flow is saved under: its name without the characters file systems refuse.
export function exportFileName(name) {
  const base = String(name || "").replace(/[\\/:*?"<>|\u0000-\u001f]+/g, " ").replace(/\s+/g, " ").trim();
  return (base || "flow") + ".flow.json";
}

export async function exportFlow(flow) {
  const document = await get("export", { id: flow.id });
  const blob = new Blob([JSON.stringify(document, null, 2) + "\n"], { type: "application/json" });
  const url = URL.createObjectURL(blob);
  const link = Object.assign(window.document.createElement("a"), { href: url, download: exportFileName(flow.name) });
  window.document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has taken its copy once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// Saves a flow file the user picked as a new flow; answers the new flow. A file that is not JSON
// goes to the server as it stands, which refuses it with the line and column where it stops
// being JSON.
export async function importFile(file) {
  const text = await file.text();
  let document;
  try {
    document = JSON.parse(text);
  } catch {
    return postText("import", text);
  }
  if (!document || typeof document !== "object" || Array.isArray(document)) {
    throw new PrepError(400, "That file is not a flow file.");
  }
  return post("import", { flow: document });
}

export async function duplicateFlow(flow) {
  const document = await get("export", { id: flow.id });
  document.name = "Copy of " + String(document.name || flow.name || "flow");
  return post("import", { flow: document });
}
