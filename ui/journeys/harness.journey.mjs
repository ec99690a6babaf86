// The harness itself: an application that never comes up under the driver is started twice, then the journey fails
// in bounded time with the application's own log and a screenshot, instead of waiting for ever.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { startJourney } from "./harness.mjs";

test(
  "a start that never comes up is retried once, then fails with the app's log and a screenshot",
  { timeout: 120_000 },
  async () => {
    const work = mkdtempSync(join(tmpdir(), "rulvo-never-up-"));
    try {
      const starts = join(work, "starts");
      const app = join(work, "never-up");
      writeFileSync(
        app,
        `#!/bin/sh\necho started >> "${starts}"\necho "never-up: waiting for nothing"\nexec sleep 600\n`,
        {
          mode: 0o755,
        },
      );
      const began = Date.now();
      await assert.rejects(startJourney("harness-never-up", { app, daemon: false, startTimeout: 5000 }), (error) => {
        assert.match(error.message, /did not come up, started twice/);
        assert.match(error.message, /never-up: waiting for nothing/);
        const screenshot = /screenshot: (\S+\.png)/.exec(error.message)?.[1];
        assert.ok(screenshot && existsSync(screenshot), error.message);
        return true;
      });
      assert.ok(Date.now() - began < 60_000, `failed after ${Date.now() - began} ms`);
      assert.equal(readFileSync(starts, "utf8"), "started\nstarted\n");
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  },
);
