// The note editor: a title and a Markdown text, saved as the user types. The title is the
// note's file name, so changing it renames the note. Saves go one at a time: a change made
// while a save is on its way is sent right after it, with the id that save returned.
import { h, icon, debounce } from "./dom.js";
import { postJSON } from "./api.js";
import * as ws from "./workspace.js";

const AUTOSAVE_MS = 700;

// The name the server will give the file for a title (the same cleaning it applies), used to
// tell whether a rename should have happened.
export function cleanName(title) {
  let name = String(title).replace(/[<>:"/\\|?*\u0000-\u001f]/g, "").trim().replace(/[. ]+$/, "");
  name = [...name].slice(0, 120).join("");
  if (/^(con|prn|aux|nul|com\d|lpt\d)$/i.test(name)) name = "Note " + name;
  return name;
}

export class NoteEditor {
  // note: {id (null for a new note), title, text}; onDone(id) when the user finishes.
  constructor(where, note, { onDone }) {
    this.id = note.id;
    this.savedText = note.text;
    this.savedName = note.id ? cleanName(note.title) : null;
    this.inflight = null;
    this.again = false;
    this.failed = false;
    this.onDone = onDone;
    this.schedule = debounce(() => this.save(false), AUTOSAVE_MS);

    this.title = h("input.note-title", {
      type: "text", value: note.title, placeholder: "Untitled note", "aria-label": "Note title",
      maxLength: 120, oninput: () => this.changed(),
    });
    this.text = h("textarea.note-text", {
      placeholder: "Write your note here. Markdown works: # Heading, **bold**, - lists, [links](https://…)",
      "aria-label": "Note text", spellcheck: true, oninput: () => this.changed(),
    });
    this.text.value = note.text;
    this.status = h("span.note-status", { role: "status", "aria-live": "polite" }, note.id ? "Saved" : "New note, not saved yet");
    this.warning = h("p.note-warning", { hidden: true, role: "alert" });
    const done = h("button.primary", { type: "button", title: "Save and show the note (Ctrl+Enter)", onclick: () => this.done() }, "Done");

    where.replaceChildren(h("div.note-editor", {
      onkeydown: (e) => {
        if ((e.ctrlKey || e.metaKey) && e.key === "Enter") { e.preventDefault(); this.done(); }
        if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "s") { e.preventDefault(); this.schedule.cancel(); this.save(false); }
      },
    },
    h("header.vw-head", null,
      h("div.vw-titles", null, h("span.note-kind", null, icon("note"), note.id ? "Note" : "New note"), this.title),
      h("div.vw-actions", null, this.status, done)),
    this.warning,
    this.text,
    h("p.note-hint.muted", null, (note.id ? "Saved automatically as you type." : "Saved automatically into My Veltrada/Notes as you type.") +
      " The title is the file's name. Ctrl+Enter when you're done.")));
    (note.id ? this.text : this.title).focus();
  }

  dirty() {
    return this.text.value !== this.savedText || (this.savedName !== null && cleanName(this.title.value) !== this.savedName && cleanName(this.title.value) !== "") ||
      (this.id === null && (this.text.value !== "" || this.title.value.trim() !== ""));
  }

  changed() {
    this.status.textContent = "Editing…";
    this.schedule();
  }

  body(done) {
    const body = { text: this.text.value, name: this.title.value, done: !!done };
    if (this.id) body.id = this.id;
    return body;
  }

  // Sends the current text; with `done`, the list is refreshed afterwards.
  async save(done) {
    if (this.inflight) {
      this.again = true;
      this.againDone = this.againDone || done;
      return this.inflight;
    }
    if (!this.dirty() && !done) return undefined;
    if (!this.id && !this.dirty()) return undefined;  // nothing typed: no empty note is made
    const sent = this.body(done);
    const wasNew = !this.id;
    const name = cleanName(sent.name);
    const renaming = !wasNew && name !== "" && name !== this.savedName;
    const before = this.id;
    this.status.textContent = "Saving…";
    this.inflight = (async () => {
      try {
        const answer = await postJSON("/qvl/local/note", sent);
        this.id = answer.id;
        this.savedText = sent.text;
        this.failed = false;
        if (renaming && answer.id === before) {
          this.warning.hidden = false;
          this.warning.textContent = "Kept the name “" + this.savedName + "”: another file in that folder already has the name “" + name + "”.";
        } else {
          this.warning.hidden = true;
          if (name !== "") this.savedName = name;
          else if (this.savedName === null) this.savedName = "";
        }
        this.status.textContent = "Saved";
        if (wasNew || renaming) ws.reload();
      } catch (e) {
        this.failed = true;
        this.status.textContent = "Not saved";
        this.warning.hidden = false;
        this.warning.textContent = e.message + " Your text stays here; Veltrada tries again when you type.";
      }
    })();
    await this.inflight;
    this.inflight = null;
    if (this.again) {
      const nextDone = this.againDone;
      this.again = false;
      this.againDone = false;
      await this.save(nextDone);
    }
    return undefined;
  }

  // Saves what is left with `done`, so that the list shows the note under its final name.
  async finish() {
    this.schedule.cancel();
    if (this.inflight) await this.inflight;
    if (this.id || this.dirty()) await this.save(true);
    if (this.id) await ws.reload();
    return this.id;
  }

  async done() {
    const id = await this.finish();
    if (this.failed) return;  // stay: the text is not on disk
    this.onDone(id);
  }

  // The page is closing: send the last text without waiting for an answer.
  flushOnExit() {
    this.schedule.cancel();
    if (!this.dirty()) return;
    postJSON("/qvl/local/note", this.body(true), { keepalive: true }).catch(() => {});
  }
}
