// The Add pop-up: look through the folders of this computer (inside the home folder), find by
// name, link folders (read where they are) and copy files into My Veltrada; beside it the
// linked folders with unlinking, suggested folders, linking by path, uploads, a new folder and
// the sample files. Loaded through the page's local-folders.js.
import { h, icon, clear, debounce } from "./dom.js";
import { getJSON, postJSON } from "./api.js";
import { bytes, plural } from "./format.js";
import { toast, confirmAction } from "./feedback.js";
import * as ws from "./workspace.js";
import { uploadFiles, chooseUpload } from "./upload.js";

export { uploadFiles, chooseUpload };

let open = null;  // the pop-up while it is shown

export function openAdd() {
  if (open) { open.dialog.focus(); return open; }
  open = new AddPopup();
  return open;
}

export async function addSamples() {
  try {
    const answer = await postJSON("/qvl/local/sample");
    toast(answer.added
      ? "Added " + plural(answer.added, "sample file") + " to My Veltrada/" + answer.folder + "."
      : "The sample files are already in My Veltrada/" + answer.folder + ".");
    await ws.reload();
    return answer;
  } catch (e) {
    toast(e.message, "error");
    return null;
  }
}

function lastPart(path) {
  const parts = String(path).split(/[\\/]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : String(path);
}

let userHome = "";  // the user's home directory, as the last browse answer named it

// "/a/b/" and "/a/b" are one folder; "~" stands for the home directory.
function normalPath(path) {
  let p = String(path || "").trim();
  if (userHome && (p === "~" || p.startsWith("~/"))) p = userHome + p.slice(1);
  return p.length > 1 ? p.replace(/[\\/]+$/, "") : p;
}

function isInside(path, folder) {
  return path.startsWith(folder.endsWith("/") ? folder : folder + "/");
}

// Before linking: a folder linked already is said so, and a link that would list a whole disk,
// the whole home folder or files that a linked folder lists already is asked about first.
// True when linking should go on.
async function mayLink(path) {
  const p = normalPath(path);
  const linked = ws.state.linked.map((f) => ({ label: ws.labelOf(f), path: normalPath(f.path) }));
  const same = linked.find((f) => f.path === p);
  if (same) {
    toast("“" + same.label + "” is already linked.");
    return false;
  }
  let why = "";
  if (p === "/" || /^[A-Za-z]:[\\/]?$/.test(p)) why = "This is the whole disk. Veltrada would list every file on it, which can take long and show many files you don't want here.";
  else if (userHome && (p === normalPath(userHome) || p === "~")) why = "This is your whole home folder. Veltrada would list every file in it, which can take long and show many files you don't want here.";
  else {
    const outer = linked.find((f) => isInside(p, f.path));
    if (outer) why = "It is inside “" + outer.label + "”, which is linked already: its files would be listed twice.";
  }
  if (!why) return true;
  return confirmAction("Link “" + lastPart(p) + "”?", h("p", null, why), "Link it anyway", "primary");
}

async function linkPath(path) {
  if (!(await mayLink(path))) return;
  const before = ws.state.linked.length;
  const answer = await postJSON("/qvl/local/folders", { path });
  ws.state.linked = answer.folders || [];
  if (ws.state.linked.length === before) toast("“" + lastPart(path) + "” is already linked.");
  else toast("Linked “" + lastPart(path) + "”. Its files are read where they are, never changed.");
  await ws.reload();
}

async function unlinkPath(path) {
  const answer = await postJSON("/qvl/local/folders", { path, remove: true });
  ws.state.linked = answer.folders || [];
  toast("Unlinked “" + lastPart(path) + "”. Its files stay on your computer.");
  await ws.reload();
}

class AddPopup {
  constructor() {
    this.path = "~";
    this.query = "";
    this.chosen = new Map();  // full path → entry
    this.serial = 0;
    this.build();
    this.unwatch = ws.onChange(() => this.drawLinked());
    this.browse("~");
    this.buildSide();
    this.drawLinked();
  }

  build() {
    this.crumbs = h("nav.crumbs", { "aria-label": "Folder path" });
    this.search = h("input.filter", {
      type: "search", placeholder: "Find by name in this folder and below", "aria-label": "Find by name",
      oninput: debounce(() => { this.query = this.search.value.trim(); this.browse(this.path); }, 300),
    });
    this.listing = h("div.browse-list", { role: "list", "aria-label": "Folder contents" });
    this.notice = h("p.browse-notice.muted", { role: "status" });
    this.count = h("span.muted");
    this.addButton = h("button.primary", { type: "button", disabled: true, onclick: () => this.addChosen() }, "Add chosen");
    this.linkHere = h("button", { type: "button", onclick: () => this.linkCurrent() }, icon("link"), "Link this folder");
    this.side = h("div.add-side");
    const closeButton = h("button.icon-button", { type: "button", "aria-label": "Close", onclick: () => this.close() }, icon("close"));

    this.dialog = h("dialog.dialog.add-dialog", { "aria-labelledby": "add_title" },
      h("header.add-head", null,
        h("div", null, h("h2", { id: "add_title" }, "Add to your workspace"),
          h("p.muted", null, "Folders you add are linked: Veltrada reads them where they are and never changes them. Files you add are copied into My Veltrada.")),
        closeButton),
      h("div.add-grid", null,
        h("section.add-browse", { "aria-label": "Your computer" },
          this.crumbs,
          h("label.filter-box", null, icon("search"), this.search),
          this.notice,
          this.listing,
          h("div.browse-foot", null, this.count, h("span.spacer"), this.linkHere, this.addButton)),
        this.side));
    this.dialog.addEventListener("close", () => this.closed());
    this.dialog.addEventListener("keydown", (e) => this.keydown(e));
    document.body.append(this.dialog);
    this.dialog.showModal();
    this.search.focus();
  }

  close() {
    this.dialog.close();
  }

  closed() {
    this.unwatch();
    this.dialog.remove();
    open = null;
  }

  // Arrow keys move between the entries of the listing.
  keydown(e) {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const rows = [...this.listing.querySelectorAll(".entry-open")];
    if (!rows.length) return;
    const at = rows.indexOf(document.activeElement);
    if (at < 0 && document.activeElement !== this.search) return;
    e.preventDefault();
    const next = at < 0 ? 0 : Math.max(0, Math.min(rows.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)));
    rows[next].focus();
  }

  async browse(path) {
    const mine = ++this.serial;
    const query = { path };
    if (this.query) { query.q = this.query; query.sub = "1"; }
    this.listing.setAttribute("aria-busy", "true");
    let answer;
    try {
      answer = await getJSON("/qvl/local/browse?" + new URLSearchParams(query));
    } catch (e) {
      if (mine !== this.serial) return;
      this.listing.removeAttribute("aria-busy");
      const text = e.code === "not_found"
        ? "That folder can't be shown here: only folders inside your home folder can be looked through. You can still link it by its path."
        : e.code === "no_access" ? "Veltrada may not look into this folder." : e.message;
      clear(this.listing).append(h("p.browse-error", { role: "alert" }, text));
      this.notice.textContent = "";
      if (e.code === "not_found" && path !== "~") this.path = "~";
      return;
    }
    if (mine !== this.serial) return;
    this.listing.removeAttribute("aria-busy");
    this.path = answer.path;
    this.sep = answer.sep || "/";
    if (answer.home) userHome = String(answer.home);
    this.drawCrumbs(answer.crumbs || []);
    this.drawListing(answer);
  }

  drawCrumbs(crumbs) {
    const nav = clear(this.crumbs);
    crumbs.forEach((c, i) => {
      if (i) nav.append(h("span.crumb-sep", { "aria-hidden": "true" }, "›"));
      const last = i === crumbs.length - 1;
      nav.append(h("button.crumb", {
        type: "button", "aria-current": last ? "location" : null,
        onclick: () => { this.clearSearch(); this.browse(c.path); },
      }, c.name));
    });
  }

  clearSearch() {
    this.search.value = "";
    this.query = "";
  }

  drawListing(answer) {
    const items = answer.items || [];
    const list = clear(this.listing);
    if (this.query) {
      this.notice.textContent = items.length
        ? plural(answer.total, "match", "matches") + (answer.total > items.length ? ", showing the first " + items.length : "") +
          (answer.partial ? ". The search stopped early: open a sub-folder or type more of the name." : ".")
        : answer.partial ? "Nothing found so far; the search stopped early. Open a sub-folder or type more of the name." : "Nothing here has “" + this.query + "” in its name.";
    } else {
      this.notice.textContent = answer.partial ? "Showing the first " + items.length + " of " + answer.total + " entries. Find by name to reach the rest." : "";
    }
    if (!items.length && !this.query) {
      list.append(h("p.browse-empty.muted", null, "This folder is empty."));
    }
    for (const item of items) list.append(this.entry(item));
    this.drawChosen();
  }

  entry(item) {
    const box = h("input", {
      type: "checkbox", checked: this.chosen.has(item.path),
      "aria-label": "Choose " + item.name,
      onchange: () => {
        if (box.checked) this.chosen.set(item.path, item); else this.chosen.delete(item.path);
        this.drawChosen();
      },
    });
    const openIt = h("button.entry-open", {
      type: "button",
      title: item.dir ? "Open " + item.name : item.name,
      onclick: () => {
        if (item.dir) { this.clearSearch(); this.browse(item.path); }
        else { box.checked = !box.checked; box.dispatchEvent(new Event("change")); }
      },
    }, icon(item.dir ? "folder" : "file"), h("span.entry-name", null, item.name),
    item.in ? h("span.entry-in.muted", null, "in " + item.in) : null);
    return h("div.entry" + (item.dir ? ".dir" : ""), { role: "listitem" }, box, openIt,
      h("span.entry-size.muted", null, item.dir ? "" : bytes(item.size)));
  }

  drawChosen() {
    const n = this.chosen.size;
    this.addButton.disabled = n === 0;
    const files = [...this.chosen.values()].filter((e) => !e.dir).length;
    const dirs = n - files;
    this.count.textContent = n
      ? [dirs ? plural(dirs, "folder") + " to link" : "", files ? plural(files, "file") + " to copy" : ""].filter(Boolean).join(", ")
      : "Choose files and folders to add.";
    this.linkHere.disabled = this.path === undefined;
  }

  async addChosen() {
    const paths = [...this.chosen.keys()];
    this.addButton.disabled = true;
    try {
      const answer = await postJSON("/qvl/local/add", { paths });
      toast(answer.added ? "Added " + plural(answer.added, "item") + " to your workspace." : "Nothing new to add: those folders are already linked.");
      this.chosen.clear();
      for (const b of this.listing.querySelectorAll("input[type=checkbox]")) b.checked = false;
      await ws.reload();
    } catch (e) {
      toast(e.message, "error");
    }
    this.drawChosen();
  }

  async linkCurrent() {
    try { await linkPath(this.path); } catch (e) { toast(e.message, "error"); }
  }

  // The linked and suggested folders, drawn again whenever the links change.
  drawLinked() {
    const box = clear(this.linkedBox);
    const linked = ws.state.linked;
    const linkedPaths = new Set(linked.map((f) => f.path));
    box.append(h("h3", null, "Linked folders"));
    if (!linked.length) box.append(h("p.muted", null, "None yet. Link a folder to see its files here, kept up to date."));
    else {
      box.append(h("ul.linked-list", null, linked.map((f) => h("li", null,
        icon("link"), h("span.linked-name", { title: f.path }, ws.labelOf(f)),
        h("button.quiet.small", { type: "button", "aria-label": "Unlink " + ws.labelOf(f), onclick: () => unlinkPath(f.path).catch((e) => toast(e.message, "error")) }, "Unlink")))));
    }
    const suggested = ws.state.suggested.filter((p) => !linkedPaths.has(p));
    if (suggested.length) {
      box.append(h("h3", null, "Suggested"), h("ul.linked-list", null, suggested.map((p) => h("li", null,
        icon("folder"), h("span.linked-name", { title: p }, p.split(/[\\/]/).pop()),
        h("button.quiet.small", { type: "button", "aria-label": "Link " + p, onclick: () => linkPath(p).catch((e) => toast(e.message, "error")) }, "Link")))));
    }
  }

  buildSide() {
    const side = this.side;
    this.linkedBox = h("div.linked-box");
    side.append(this.linkedBox);
    const pathInput = h("input", { type: "text", placeholder: "/path/to/folder", "aria-label": "Folder path to link" });
    side.append(h("h3", null, "Link a folder by its path"),
      h("form.inline-form", {
        onsubmit: async (e) => {
          e.preventDefault();
          const path = pathInput.value.trim();
          if (!path) return;
          try {
            await linkPath(path);
            // Only what was linked is cleared: the user may have typed the next path meanwhile.
            if (pathInput.value.trim() === path) pathInput.value = "";
          } catch (err) { toast(err.message, "error"); }
        },
      }, pathInput, h("button", { type: "submit" }, "Link")));

    side.append(h("h3", null, "Upload files"),
      h("p.muted", null, "Copies files into My Veltrada. You can also drop files on the document list."),
      h("button", { type: "button", onclick: () => chooseUpload() }, "Choose files…"));

    const nameInput = h("input", { type: "text", placeholder: "Folder name", "aria-label": "New folder name", maxLength: 120 });
    side.append(h("h3", null, "New folder in My Veltrada"),
      h("form.inline-form", {
        onsubmit: async (e) => {
          e.preventDefault();
          const name = nameInput.value.trim();
          if (!name) return;
          try {
            await postJSON("/qvl/local/mkdir", { name });
            toast("Made the folder “" + name + "” in My Veltrada.");
            if (nameInput.value.trim() === name) nameInput.value = "";
            await ws.reload();
          } catch (err) {
            toast(err.code === "bad_name" ? "A folder name can't be empty, “.” or “..”, or hold / or \\." : err.message, "error");
          }
        },
      }, nameInput, h("button", { type: "submit" }, "Create")));

    side.append(h("h3", null, "Sample files"),
      h("p.muted", null, "A few small files to try the workspace with."),
      h("button", { type: "button", onclick: () => addSamples() }, "Add sample files"));
  }
}
