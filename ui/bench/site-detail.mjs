// Runs the site detail's Vitest bench and prints, median and p99, the time to open the detail of a site with a full
// activity log and to show one followed log line in it.
import { benchmark, ms, runBench } from "./vitest-bench.mjs";

const benchmarks = runBench("src/app/site-detail.bench.tsx");
for (const prefix of ["open the detail", "apply a followed log line"]) {
  const found = benchmark(benchmarks, prefix);
  console.log(`${found.name}: median ${ms(found.median)}, p99 ${ms(found.p99)} over ${found.sampleCount} samples`);
}
