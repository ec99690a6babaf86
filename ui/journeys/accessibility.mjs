// axe-core in the real page: the serious and critical violations inside one open dialog.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const axeSource = readFileSync(
  join(dirname(fileURLToPath(import.meta.url)), "../node_modules/axe-core/axe.min.js"),
  "utf8",
);

/** Violations of impact serious or critical in the dialog titled `title`, as "rule (impact): target" lines. */
export async function dialogViolations(j, title) {
  // The page's policy allows no eval: the engine comes in as part of the script itself, once.
  const result = await j.driver.executeAsyncScript(
    `const [title, done] = arguments;
     if (!window.axe) { ${axeSource} }
     const dialog = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')].find(
       (d) => document.getElementById(d.getAttribute("aria-labelledby") ?? "")?.textContent === title,
     );
     if (!dialog) { done(JSON.stringify({ error: "no dialog titled " + title })); return; }
     window.axe
       .run(dialog, { resultTypes: ["violations"] })
       .then((r) => done(JSON.stringify(r.violations)), (e) => done(JSON.stringify({ error: String(e) })));`,
    title,
  );
  const parsed = JSON.parse(result);
  if (parsed.error) throw new Error(`axe-core: ${parsed.error}`);
  return parsed
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(" ")}`));
}
