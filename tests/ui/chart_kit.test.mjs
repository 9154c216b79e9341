// The report pages' two style sheets in Chromium: the chart colours follow a dark colour scheme
// unless the page's root says data-theme="light", while the base sheet keeps its light colours;
// at 820 px wide the grids become one column and the KPI tiles two, with the first across both.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { skipUnlessReady } from "./support/harness.mjs";

const chromiumPath = skipUnlessReady();
const { chromium } = createRequire(path.join(process.env.VT_UI_NODE_MODULES, "index.js"))("playwright-core");
let browser;
let pageFile;

before(async () => {
  const html = execFileSync(path.join(process.env.VT_TESTS_DIR, "chart_kit_page"));
  pageFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "vt-chart-kit-")), "page.html");
  fs.writeFileSync(pageFile, html);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
});

after(async () => {
  if (browser) await browser.close();
  if (pageFile) fs.rmSync(path.dirname(pageFile), { recursive: true, force: true });
});

async function open({ scheme = "light", width = 1200, theme = null } = {}) {
  const page = await browser.newPage({ viewport: { width, height: 900 }, colorScheme: scheme });
  await page.goto("file://" + pageFile);
  if (theme) await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
  return page;
}

const colours = (page) => page.evaluate(() => {
  const style = (id, property) => getComputedStyle(document.getElementById(id)).getPropertyValue(property).trim();
  return {
    ink: style("viz", "--v-ink"), blue: style("viz", "--v-blue"), surface: style("viz", "--v-surf"),
    label: style("label", "fill"), title: style("title", "color"), note: style("note", "color"),
  };
});

test("chart colours are dark where the browser prefers it, and light otherwise", async () => {
  const cases = [
    { scheme: "light", theme: null, ink: "#0f172a", blue: "#2a78d6", surface: "#fff", label: "rgb(15, 23, 42)" },
    { scheme: "dark", theme: null, ink: "#f0efec", blue: "#3987e5", surface: "#1a1a19", label: "rgb(240, 239, 236)" },
    { scheme: "dark", theme: "light", ink: "#0f172a", blue: "#2a78d6", surface: "#fff", label: "rgb(15, 23, 42)" },
  ];
  for (const c of cases) {
    const page = await open(c);
    const seen = await colours(page);
    assert.equal(seen.ink, c.ink, JSON.stringify(c));
    assert.equal(seen.blue, c.blue, JSON.stringify(c));
    assert.equal(seen.surface, c.surface, JSON.stringify(c));
    assert.equal(seen.label, c.label, JSON.stringify(c));
    // The base sheet has no dark set: its text keeps its colours.
    assert.equal(seen.title, "rgb(15, 23, 42)");
    assert.equal(seen.note, "rgb(100, 116, 139)");
    await page.close();
  }
});

test("narrow viewports stack the grids at 820 px and keep them at 821 px", async () => {
  const layout = (page) => page.evaluate(() => {
    const columns = (el) => getComputedStyle(el).gridTemplateColumns.split(" ").length;
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    return {
      row: columns(document.getElementById("row")),
      kpis: columns(document.querySelector(".kpis")),
      firstWide: box("k1").width > box("k2").width * 1.5,
      small: getComputedStyle(document.querySelector(".kpi .v.sm")).fontSize,
    };
  });
  const wide = await open({ width: 821 });
  assert.deepEqual(await layout(wide), { row: 2, kpis: 5, firstWide: false, small: "20px" });
  await wide.close();
  const narrow = await open({ width: 820 });
  assert.deepEqual(await layout(narrow), { row: 1, kpis: 2, firstWide: true, small: "20px" });
  await narrow.close();
});
