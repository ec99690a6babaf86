// The main window's site list against the stand-in daemon: groups, live states, the switches and what other clients do.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, journey, serveApp } from "./harness.mjs";
import { mixedSites, settingsWithCloudflared } from "./sites.mjs";

/** The text of a site's row button (its name, then its status line). */
async function rowText(j, name) {
  const row = await j.find("button", new RegExp(`^${name.replaceAll(".", "\\.")} `));
  return (await j.textOf(row)).trim();
}

/** Waits until the site's row reads `status` (a RegExp over the status line). */
async function waitForRow(j, name, status, timeout = 10_000) {
  return eventually(async () => status.test(await rowText(j, name)), `${name} to read ${status}`, timeout);
}

async function switchState(j, name) {
  return (await j.find("switch", `${name} on`)).getAttribute("aria-checked");
}

test("sites show in their groups with states that follow the daemon", async () => {
  const app = await serveApp();
  // A second app for one site, so that site alone loses its app.
  const own = await serveApp();
  const sites = mixedSites(app.target).map((s) => (s.id === "myapp.local" ? { ...s, target: own.target } : s));
  try {
    await journey("main-page-groups", { seed: { sites, settings: settingsWithCloudflared } }, async (j) => {
      // Local first, quick tunnels next, then one group per account sorted by its name.
      await j.find("heading", "Local on your Wi-Fi");
      const headings = await j.driver.executeScript(
        "return [...document.querySelectorAll('h2')].map((h) => h.textContent)",
      );
      assert.deepEqual(headings, [
        "Local on your Wi-Fi",
        "Quick tunnels random public links",
        "Acme Cloudflare account",
        "Beta Studio Cloudflare account",
      ]);
      const expected = [
        ["myapp.local", /^https and http · open from any device on this network$/, "true"],
        ["blog.local", /^Stopped$/, "false"],
        ["amber-brisk-cedar-delta.trycloudflare.com", /^Public · started 2 hours ago$/, "true"],
        ["docs.acme.dev", /^Stopped$/, "false"],
        ["shop.acme.dev", /^Public · started 2 hours ago$/, "true"],
        ["api.studio.io", /^The tunnel's credentials were revoked$/, "true"],
      ];
      for (const [name, status, on] of expected) {
        const text = await rowText(j, name);
        assert.match(text.slice(text.indexOf("\n") + 1), status, `${name}: ${text}`);
        assert.equal(await switchState(j, name), on, name);
      }
      // Each site sits in its group's list.
      const acme = await j.textOf(await j.find("region", "Acme Cloudflare account"));
      assert.match(acme, /docs\.acme\.dev[\s\S]*shop\.acme\.dev/);
      assert.doesNotMatch(acme, /api\.studio\.io|myapp\.local/);
      await j.shot("groups");

      // The app behind myapp.local stops: the daemon's next check marks the row at once, the others stay running.
      await own.close();
      await waitForRow(j, "myapp.local", /Nothing answers on http:\/\/127\.0\.0\.1:\d+/);
      assert.match(await rowText(j, "shop.acme.dev"), /Public · started/);
      await j.shot("app-gone");

      // Another client starts blog.local: the row goes through "Starting…" to running without a reload.
      const watch = await j.watchText();
      await j.cli("site", "start", "blog.local");
      await waitForRow(j, "blog.local", /https and http · open from any device on this network/);
      assert.ok(
        (await watch.seen()).some((text) => /blog\.local\nStarting…/.test(text)),
        "never showed Starting…",
      );
      assert.equal(await switchState(j, "blog.local"), "true");
      await j.shot("started-live");
    });
  } finally {
    await app.close();
    await own.close();
  }
});

test("a site's switch starts and stops it; a start the daemon refuses turns the switch back and says why", async () => {
  const app = await serveApp();
  try {
    await journey(
      "main-page-switch",
      { seed: { sites: mixedSites(app.target), settings: settingsWithCloudflared } },
      async (j) => {
        // Start: the row says "Starting…" at once, then the daemon reports it running.
        const watch = await j.watchText();
        await j.click("switch", "blog.local on");
        await waitForRow(j, "blog.local", /https and http · open from any device on this network/);
        assert.ok(
          (await watch.seen()).some((text) => /blog\.local\nStarting…/.test(text)),
          "never showed Starting…",
        );
        assert.equal(await switchState(j, "blog.local"), "true");
        await j.shot("started");

        // Stop: off and "Stopped", as the daemon has it.
        await j.click("switch", "myapp.local on");
        await waitForRow(j, "myapp.local", /^Stopped$/m);
        assert.equal(await switchState(j, "myapp.local"), "false");
        assert.match(await j.cli("sites"), /myapp\.local\s+local\s+stopped/);
        await j.shot("stopped");

        // The daemon refuses the next start: the switch comes back off and a toast with its message stays.
        await j.control("test_fail_next", [
          "rulvo_site_start",
          { code: "rate_limited", message: "Cloudflare is limiting new tunnels; try again in a minute" },
        ]);
        await j.click("switch", "docs.acme.dev on");
        await j.waitForText("Cloudflare is limiting new tunnels; try again in a minute");
        await eventually(async () => (await switchState(j, "docs.acme.dev")) === "false", "the switch to turn back");
        await waitForRow(j, "docs.acme.dev", /^Stopped$/m);
        await j.shot("start-refused");
        // Plain toasts close after five seconds; this one is still there after more than that.
        await new Promise((done) => setTimeout(done, 6000));
        await j.waitForText("Cloudflare is limiting new tunnels; try again in a minute", 0);
        await j.click("button", "Dismiss");
        await j.waitForNoText("Cloudflare is limiting new tunnels");
        await j.shot("toast-dismissed");
      },
    );
  } finally {
    await app.close();
  }
});

test("starts and stops made from the command line show as toasts", async () => {
  const app = await serveApp();
  try {
    await journey(
      "main-page-cli-actions",
      { seed: { sites: mixedSites(app.target), settings: settingsWithCloudflared } },
      async (j) => {
        await j.find("switch", "blog.local on");
        await j.cli("site", "start", "blog.local");
        await j.waitForText("Started from CLI: blog.local");
        await waitForRow(j, "blog.local", /https and http/);
        await j.shot("started-from-cli");

        await j.cli("site", "stop", "shop.acme.dev");
        await j.waitForText("Stopped from CLI: shop.acme.dev");
        await waitForRow(j, "shop.acme.dev", /^Stopped$/m);
        assert.equal(await switchState(j, "shop.acme.dev"), "false");
        // The newer toast is on top of the stack.
        assert.deepEqual(await j.toasts(), ["Stopped from CLI: shop.acme.dev", "Started from CLI: blog.local"]);
        await j.shot("stopped-from-cli");

        // They are plain toasts: they go on their own.
        await j.waitForNoText("Started from CLI: blog.local", 10_000);
        await j.waitForNoText("Stopped from CLI: shop.acme.dev", 10_000);
      },
    );
  } finally {
    await app.close();
  }
});
