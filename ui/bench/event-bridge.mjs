// Runs the event bridge's Vitest bench and prints the time to apply one `site_changed` event against its aim
// (--aim-ms, default 2). The aim is judged on the median sample; mean and p99 show how far the tail reaches on this
// machine. Exits 1 when the aim is missed.
import { parseArgs } from "node:util";

import { benchmark, ms, runBench } from "./vitest-bench.mjs";

const { values } = parseArgs({ options: { "aim-ms": { type: "string", default: "2" } } });
const aim = Number(values["aim-ms"]);

const found = benchmark(runBench("src/app/daemon-event-bridge.bench.tsx"), "site_changed");
console.log(
  `${found.name}: median ${ms(found.median)}, mean ${ms(found.mean)}, p99 ${ms(found.p99)} ` +
    `over ${found.sampleCount} events; aim at most ${aim} ms (median): ${found.median <= aim ? "met" : "MISSED"}`,
);
if (found.median > aim) process.exitCode = 1;
