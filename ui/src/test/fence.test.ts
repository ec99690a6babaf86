// @vitest-environment node
import { ESLint } from "eslint";
import tseslint from "typescript-eslint";
import { describe, expect, it } from "vitest";

import { fence } from "../../eslint.fence.js";

const eslint = new ESLint({
  cwd: new URL("../..", import.meta.url).pathname,
  overrideConfigFile: true,
  overrideConfig: [{ files: ["**/*.{ts,tsx}"], languageOptions: { parser: tseslint.parser } }, fence],
});

async function fenceMessages(filePath: string, source: string) {
  const [result] = await eslint.lintText(source, { filePath });
  return (result?.messages ?? []).map((m) => `${m.ruleId ?? "parse"}: ${m.message}`);
}

describe("the feature fence", () => {
  it.each([
    ["a feature importing another", "src/features/main/probe.ts", "../menubar/menubar-page"],
    ["a feature importing app/", "src/features/menubar/probe.ts", "../../app/start"],
    ["a shared component importing a feature", "src/components/probe.tsx", "../features/main/main-page"],
    ["the library importing app/", "src/lib/probe.ts", "../app/router"],
  ])("refuses %s", async (_, file, from) => {
    const messages = await fenceMessages(file, `import * as m from "${from}";\nexport const probe = m;\n`);
    expect(messages).toEqual([expect.stringMatching(/^import-x\/no-restricted-paths: /)]);
  });

  it.each([
    ["a feature importing its own files", "src/features/main/probe.ts", "./site-list"],
    ["a feature importing the shared layers", "src/features/main/probe.ts", "../../components/ui/dialog"],
    ["app/ importing a feature", "src/app/probe.ts", "../features/main/main-page"],
  ])("allows %s", async (_, file, from) => {
    expect(await fenceMessages(file, `import * as m from "${from}";\nexport const probe = m;\n`)).toEqual([]);
  });
});
