// Runs the event bridge's Vitest bench and prints the time to apply one `site_changed` event against its aim
// (--aim-ms, default 2). The aim is judged on the median sample; mean and p99 show how far the tail reaches on this
// machine. Exits 1 when the aim is missed.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const { values } = parseArgs({ options: { "aim-ms": { type: "string", default: "2" } } });
const aim = Number(values["aim-ms"]);

const folder = mkdtempSync(join(tmpdir(), "rulvo-event-bench-"));
const report = join(folder, "bench.json");
try {
  const run = spawnSync(
    join(root, "node_modules/.bin/vitest"),
    ["bench", "--run", "--outputJson", report, "src/app/daemon-event-bridge.bench.tsx"],
    { cwd: root, stdio: ["ignore", "ignore", "pipe"], encoding: "utf8" },
  );
  if (run.status !== 0) throw new Error(`vitest bench ended with status ${run.status}:\n${run.stderr}`);
  const benchmarks = JSON.parse(readFileSync(report, "utf8")).files.flatMap((f) =>
    f.groups.flatMap((g) => g.benchmarks),
  );
  const found = benchmarks.find((b) => b.name.startsWith("site_changed"));
  // A bench whose body threw leaves no samples behind, only its name.
  if (!found?.sampleCount) throw new Error("the site_changed bench gave no samples (did its body throw?)");
  const ms = (value) => `${value.toFixed(3)} ms`;
  console.log(
    `${found.name}: median ${ms(found.median)}, mean ${ms(found.mean)}, p99 ${ms(found.p99)} ` +
      `over ${found.sampleCount} events; aim at most ${aim} ms (median): ${found.median <= aim ? "met" : "MISSED"}`,
  );
  if (found.median > aim) process.exitCode = 1;
} finally {
  rmSync(folder, { recursive: true, force: true });
}
