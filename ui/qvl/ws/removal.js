// Deleting documents and folders: always asked first, always into the trash (or, for a linked
// folder, only unlinked), and the server's own explanation shown when it refuses.
import { h } from "./dom.js";
import { postJSON } from "./api.js";
import { confirmAction, message, toast } from "./feedback.js";
import * as ws from "./workspace.js";

// Moves one document to the trash after asking. True when it was moved.
export async function deleteDocument(d) {
  if (!d.document_id.startsWith("loc_")) {
    await message("Research library files can't be deleted", "They belong to the public library. You can save a copy into My Veltrada instead.");
    return false;
  }
  const linked = ws.linkedLabelOf(d.folder_path);
  if (linked) {
    await message("This file stays where it is",
      "“" + d.name + "” is in your own folder “" + linked + "” on your computer. Veltrada doesn't delete your files; delete it there, or unlink that folder from Veltrada.");
    return false;
  }
  const ok = await confirmAction("Move “" + d.name + "” to the trash?",
    h("p", null, "It goes to the .trash folder inside your Veltrada folder, where you can still get it back with your file manager."),
    "Move to trash");
  if (!ok) return false;
  try {
    await postJSON("/qvl/warehouse/documents/" + encodeURIComponent(d.document_id), { op: "delete" });
  } catch (e) {
    await message("Not moved to the trash", e.message);
    return false;
  }
  toast("Moved “" + d.name + "” to the trash.");
  window.dispatchEvent(new CustomEvent("vt:deleted", { detail: { id: d.document_id } }));
  await ws.reload();
  return true;
}

// Removes a folder of the side bar: a linked folder is unlinked (its files stay on disk), a
// folder of My Veltrada goes to the trash with everything in it.
export async function deleteFolder(path, linkedRoot) {
  const inside = ws.state.documents.filter((d) => d.folder_path === path || (d.folder_path || "").startsWith(path + "/")).length;
  const ok = linkedRoot
    ? await confirmAction("Unlink “" + path + "”?",
        h("p", null, "Veltrada stops listing this folder. The folder and its files stay on your computer, untouched."),
        "Unlink", "primary")
    : await confirmAction("Move the folder “" + path + "” to the trash?",
        h("p", null, (inside ? "It holds " + inside + (inside === 1 ? " document" : " documents") + ". " : "") +
          "The folder goes to the .trash folder inside your Veltrada folder, with everything in it."),
        "Move to trash");
  if (!ok) return false;
  let answer;
  try {
    answer = await postJSON("/qvl/warehouse/folders", { op: "delete", path });
  } catch (e) {
    await message(linkedRoot ? "Not unlinked" : "Not moved to the trash", e.message);
    return false;
  }
  toast(answer && answer.unlinked ? "Unlinked “" + path + "”. Its files stay on your computer." : "Moved “" + path + "” to the trash.");
  await ws.reload();
  return true;
}
