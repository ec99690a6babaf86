// Accessibility checks in the real application: axe-core's engine, loaded into the page once, run on what is shown.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

/**
 * Runs axe-core over the open dialogs (the page behind them is hidden from assistive technology while one is open) and
 * fails on any serious or critical violation, naming each rule and the elements it found; `what` says which screen.
 */
export async function assertAccessible(j, what) {
  // The engine is large: send it only to a page that does not have it yet.
  if (!(await j.driver.executeScript("return Boolean(window.axe)"))) await j.driver.executeScript(axeSource);
  const violations = await j.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.axe
       .run({ include: [["[role=dialog]"], ["[role=alertdialog]"], ["[role=menu]"]] }, { resultTypes: ["violations"] })
       .then((result) => done(result.violations
         .filter((v) => v.impact === "serious" || v.impact === "critical")
         .map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => n.html).slice(0, 5) }))))
       .catch((error) => done([{ id: "axe-failed", help: String(error), nodes: [] }]));`,
  );
  assert.deepEqual(violations, [], `${what}: ${JSON.stringify(violations, null, 2)}`);
}
