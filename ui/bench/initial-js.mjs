// The JavaScript a main window fetches before it can paint "/": the chunk index.html loads, every chunk it imports
// statically (modules are fetched before the entry runs), and the "/" route's lazy chunk with its own static imports.
// Other lazy chunks (the popover's route, anything loaded on demand) and the stylesheets and fonts are left out.
// Sizes are per file, gzip level 9, 1 KB = 1000 bytes. Exits 1 when the total misses the aim (--aim-kb, default 250).
import { gzipSync } from "node:zlib";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { build } from "vite";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const { values } = parseArgs({ options: { "aim-kb": { type: "string", default: "250" } } });

// The same build as `npm run build`, kept in memory so that nothing is written beside the embedded files.
const result = await build({ root, logLevel: "silent", build: { write: false } });
const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
const chunks = new Map(outputs.filter((o) => o.type === "chunk").map((c) => [c.fileName, c]));

function chunkOf(source) {
  const found = [...chunks.values()].find((c) => c.facadeModuleId?.endsWith(source));
  if (!found) throw new Error(`no chunk is built from ${source}`);
  return found;
}

/** The chunk and everything it imports statically, transitively. */
function staticClosure(start, into) {
  const pending = [start.fileName];
  while (pending.length > 0) {
    const name = pending.pop();
    if (into.has(name)) continue;
    into.add(name);
    pending.push(...chunks.get(name).imports);
  }
  return into;
}

const entry = chunkOf("/index.html");
const route = chunkOf("/src/app/routes/index.lazy.tsx");
const html = outputs.find((o) => o.fileName === "index.html");
if (!html || !String(html.source).includes(`/${entry.fileName}"`)) {
  throw new Error(`index.html does not load ${entry.fileName}`);
}
const counted = staticClosure(route, staticClosure(entry, new Set()));

const files = [...counted].map((name) => {
  const code = Buffer.from(chunks.get(name).code);
  return { file: name, bytes: code.length, gzip: gzipSync(code, { level: 9 }).length };
});
files.sort((a, b) => b.gzip - a.gzip);
const total = files.reduce((sum, f) => sum + f.gzip, 0);
const raw = files.reduce((sum, f) => sum + f.bytes, 0);

const aim = Number(values["aim-kb"]);
const kb = total / 1000;
for (const f of files)
  console.log(`  ${f.file}: ${(f.gzip / 1000).toFixed(1)} KB gzip (${(f.bytes / 1000).toFixed(1)} KB raw)`);
console.log(
  `initial JavaScript of "/": ${kb.toFixed(1)} KB gzip in ${files.length} files (${(raw / 1000).toFixed(1)} KB raw); ` +
    `aim at most ${aim} KB: ${kb <= aim ? "met" : "MISSED"}`,
);
if (kb > aim) process.exitCode = 1;
