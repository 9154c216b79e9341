// The page's shared state: the document list, its folders and the linked folders, loaded from
// the server and shared by the views, the viewer and the Add pop-up; and the hooks by which one
// part of the page asks another to act (open a document, reload the list).
import { getJSON } from "./api.js";

export const state = {
  documents: [],     // document records, as the server lists them
  byId: new Map(),   // document_id → record
  research: new Map(),  // research library id → index entry, once the library was read
  folders: [],       // folder paths of the scan
  linked: [],        // linked folders {path, label}
  suggested: [],     // suggested folders to link (full paths)
  home: "",          // the workspace's home folder
  partial: false,    // the scan stopped at its file or time limit
  usedBytes: 0,
  loaded: false,     // a first answer has arrived
  error: null,       // the last load's error, or null
  version: 0,        // grows with every change of the lists above
};

const listeners = new Set();

// fn(state) is called after every load and every local change.
export function onChange(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function changed() {
  state.version += 1;
  for (const fn of listeners) {
    try { fn(state); } catch (e) { console.error(e); }
  }
}

// The list answer the page's first script asked for while the modules were loading.
function earlyDocuments() {
  const boot = window.VT_BOOT;
  if (!boot || !boot.documents) return null;
  const early = boot.documents;
  boot.documents = null;
  return early.then((answer) => {
    if (!answer || typeof answer !== "object" || answer.error) throw new Error("no list");
    return answer;
  });
}

let loading = null;
let again = false;

// Loads the documents, folders and linked folders. Calls that arrive while a load runs are
// folded into one more load after it, so the newest state always wins.
export function reload() {
  if (loading) { again = true; return loading; }
  loading = (async () => {
    try {
      do {
        again = false;
        const documents = earlyDocuments() || getJSON("/qvl/warehouse/documents");
        const [list, folders, linked] = await Promise.all([
          documents.catch(() => getJSON("/qvl/warehouse/documents")),
          getJSON("/qvl/warehouse/folders").catch(() => ({ folders: [] })),
          getJSON("/qvl/local/folders").catch(() => null),
        ]);
        state.documents = Array.isArray(list.documents) ? list.documents : [];
        state.byId = new Map(state.documents.map((d) => [d.document_id, d]));
        state.folders = Array.isArray(folders.folders) ? folders.folders : [];
        if (linked) {
          state.linked = Array.isArray(linked.folders) ? linked.folders : [];
          state.suggested = Array.isArray(linked.suggested) ? linked.suggested : [];
          state.home = linked.home || "";
        }
        state.partial = !!list.partial;
        state.usedBytes = list.used_bytes || 0;
        state.error = null;
        state.loaded = true;
        changed();
      } while (again);
    } catch (e) {
      state.error = e;
      state.loaded = true;
      changed();
    } finally {
      loading = null;
    }
  })();
  return loading;
}

// The label of the linked folder a record belongs to, or "" for the My folder.
export function linkedLabelOf(folderPath) {
  if (!folderPath) return "";
  const first = folderPath.split("/")[0];
  return state.linked.some((f) => labelOf(f) === first) ? first : "";
}

export function labelOf(folder) {
  if (folder.label) return folder.label;
  const parts = String(folder.path || "").split(/[\\/]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : String(folder.path || "");
}

// The modules behind the page's injected scripts: the script's hook when the page was served
// with it, else the module itself.
export function part(hookName, module) {
  const hook = window[hookName];
  if (hook && typeof hook.load === "function") return hook.load();
  return import(module);
}

export function viewer() {
  return part("VTViewer", "/qvl/ws/viewer.js");
}

export function folders() {
  return part("VTFolders", "/qvl/ws/add_popup.js");
}

// Opens a document (a record, or an object with at least document_id and name) in the viewer.
export async function openDocument(doc, options) {
  const v = await viewer();
  return v.show(doc, document.getElementById("viewer"), options);
}
