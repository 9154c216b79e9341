// Adding files without browsing: the sample files from the empty workspace, uploads through the
// file chooser (with a taken name and a progress panel), and files dropped on the list.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, skipUnlessReady } from "./support/harness.mjs";

skipUnlessReady();
let ws;
let page;

before(async () => {
  ws = await startWorkspace("upload");
  page = ws.page;
  await ws.open();
});

after(async () => { if (ws) await ws.close(); });

async function listed(name) {
  await page.waitForFunction((n) => [...document.querySelectorAll("#view_warehouse .vrow:not([hidden]) .name-text")].some((e) => e.textContent === n), name);
}

test("the sample files come from the empty workspace, once", async () => {
  await page.click("#view_warehouse .list-empty button:has-text('Add sample files')");
  await page.waitForFunction(() => /Added 3 sample files to My Veltrada\/Sample files/.test(document.querySelector("#toasts").textContent));
  const samples = fs.readdirSync(path.join(ws.my, "Sample files")).sort();
  assert.deepEqual(samples, ["Chemical elements.csv", "Countries.json", "Getting started.md"]);
  for (const name of samples) await listed(name);
  await ws.shot("samples");

  await page.click("#add_button");
  await page.click(".add-dialog button:has-text('Add sample files')");
  await page.waitForFunction(() => /already in My Veltrada\/Sample files/.test(document.querySelector("#toasts").textContent));
  await page.keyboard.press("Escape");
});

test("files chosen for upload land in My Veltrada, a taken name gets a number", async () => {
  fs.writeFileSync(path.join(ws.my, "report.csv"), "old");
  const big = Buffer.alloc(6 * 1024 * 1024, 120);
  await page.click("#add_button");
  const [chooser] = await Promise.all([
    page.waitForEvent("filechooser"),
    page.click(".add-dialog button:has-text('Choose files…')"),
  ]);
  assert.equal(chooser.isMultiple(), true);
  await chooser.setFiles([
    { name: "report.csv", mimeType: "text/csv", buffer: Buffer.from("q,v\n1,2\n") },
    { name: "big data.bin", mimeType: "application/octet-stream", buffer: big },
  ]);
  await page.waitForFunction(() => /Uploaded 2 files into My Veltrada/.test(document.querySelector("#toasts").textContent));
  await page.keyboard.press("Escape");
  assert.equal(fs.readFileSync(path.join(ws.my, "report.csv"), "utf8"), "old");
  assert.equal(fs.readFileSync(path.join(ws.my, "report (2).csv"), "utf8"), "q,v\n1,2\n");
  assert.equal(fs.statSync(path.join(ws.my, "big data.bin")).size, big.length);
  await listed("report (2).csv");
  await listed("big data.bin");
  assert.equal(await page.isHidden("#upload_panel"), true);
});

test("files dropped on the list are uploaded, with their progress shown meanwhile", async () => {
  await page.evaluate(() => {
    // Hold every upload's answer back a little so that the panel can be seen.
    const send = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function (body) { setTimeout(() => send.call(this, body), 600); };
    const data = new DataTransfer();
    data.items.add(new File(["dropped text"], "dropped note.txt", { type: "text/plain" }));
    const pane = document.querySelector("#view_warehouse .list-pane");
    pane.dispatchEvent(new DragEvent("dragenter", { dataTransfer: data, bubbles: true }));
    pane.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await page.waitForSelector("#upload_panel:not([hidden])");
  assert.match(await page.textContent("#upload_panel .upload-label"), /Uploading dropped note\.txt/);
  assert.equal(await page.getAttribute("#upload_panel .upload-bar", "role"), "progressbar");
  await ws.shot("progress");
  await page.waitForSelector("#upload_panel", { state: "hidden" });
  await listed("dropped note.txt");
  assert.equal(fs.readFileSync(path.join(ws.my, "dropped note.txt"), "utf8"), "dropped text");
  assert.deepEqual(ws.errors.map(String), []);
  assert.deepEqual(ws.outside, []);
});
