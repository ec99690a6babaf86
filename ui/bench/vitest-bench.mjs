// Runs one Vitest bench file and answers its benchmarks' figures (name, median, mean, p99 in ms, sampleCount).
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");

export function runBench(file) {
  const folder = mkdtempSync(join(tmpdir(), "rulvo-ui-bench-"));
  const report = join(folder, "bench.json");
  try {
    const run = spawnSync(join(root, "node_modules/.bin/vitest"), ["bench", "--run", "--outputJson", report, file], {
      cwd: root,
      stdio: ["ignore", "ignore", "pipe"],
      encoding: "utf8",
    });
    if (run.status !== 0) throw new Error(`vitest bench ended with status ${run.status}:\n${run.stderr}`);
    return JSON.parse(readFileSync(report, "utf8")).files.flatMap((f) => f.groups.flatMap((g) => g.benchmarks));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** The benchmark whose name starts with `prefix`; a bench whose body threw leaves no samples, only its name. */
export function benchmark(benchmarks, prefix) {
  const found = benchmarks.find((b) => b.name.startsWith(prefix));
  if (!found?.sampleCount) throw new Error(`the bench "${prefix}" gave no samples (did its body throw?)`);
  return found;
}

export const ms = (value) => `${value.toFixed(3)} ms`;
