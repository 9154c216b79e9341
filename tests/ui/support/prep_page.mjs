// Steps of the Prep data screen that several browser tests take: adding a step of a kind, and
// previewing the chosen step until its table or its error is drawn.
export async function addStep(page, label) {
  await page.selectOption("#view_prep select[aria-label='Kind of step']", { label });
  await page.click("#view_prep button:has-text('Add step')");
}

export async function preview(page) {
  await page.click("#view_prep button:has-text('Preview this step')");
  await page.waitForSelector("#view_prep .prep-preview .prep-facts, #view_prep .prep-preview .prep-step-error");
}

// Makes a new flow from the list of flows and waits for its editor.
export async function newFlow(page, name) {
  await page.fill("#view_prep input.prep-new-name", name);
  await page.click("#view_prep button:has-text('New flow')");
  await page.waitForSelector("#view_prep .prep-editor");
}

// Adds a "Group and total" step: rows grouped by `by`, `total` (SUM, COUNT…) of `of` as `as`.
export async function addGroup(page, { by, total, of, as }) {
  await addStep(page, "Group and total");
  await page.fill("#view_prep input[aria-label='Group by']", by);
  await page.selectOption("#view_prep select[aria-label='Total']", total);
  await page.fill("#view_prep input[aria-label='Column to total']", of);
  await page.fill("#view_prep input[aria-label='New column name']", as);
}
