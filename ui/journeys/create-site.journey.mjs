// Creating sites in the real application against the stand-in daemon: each kind, the connection test, and a creation
// the daemon refuses coming back as the form it was.
import assert from "node:assert/strict";
import { test } from "node:test";

import { assertAccessible } from "./axe.mjs";
import { eventually, journey, serveApp } from "./harness.mjs";
import { settingsWithCloudflared } from "./sites.mjs";

async function rowText(j, name) {
  const row = await j.find("button", new RegExp(`^${name.replaceAll(".", "\\.")}\\s`));
  return (await j.textOf(row)).trim();
}

async function waitForRow(j, name, status, timeout = 10_000) {
  return eventually(async () => status.test(await rowText(j, name)), `${name} to read ${status}`, timeout);
}

async function typeInto(j, role, name, text) {
  const field = await j.find(role, name);
  await field.clear();
  await field.sendKeys(text);
}

/** A loopback port with nothing listening on it. */
async function closedPort() {
  const app = await serveApp();
  await app.close();
  return app.port;
}

test("a local site from the empty state, its connection test, and a creation the daemon refuses", async () => {
  const app = await serveApp();
  const closed = await closedPort();
  try {
    await journey("create-local", { seed: { sites: [], settings: settingsWithCloudflared } }, async (j) => {
      await j.waitForText("No tunnels yet");
      await j.click("button", "Create tunnel");
      await j.find("heading", "Create tunnel");
      await j.shot("kind-picker");
      await assertAccessible(j, "the kind picker");

      await j.click("button", /^Local domain/);
      await j.find("heading", "Local domain");
      // The computer does not trust the local certificate yet: the hint says it will ask once.
      await j.waitForText(
        "Opens at https://myapp.local and http://myapp.local. The first time, your computer asks for your password once",
      );
      await typeInto(j, "textbox", "Domain", "MyApp");
      await typeInto(j, "textbox", "Target port", String(closed));
      await j.click("button", "Test connection");
      await j.waitForText(`Nothing answers on http://127.0.0.1:${closed}`);
      await j.shot("test-unreachable");
      await typeInto(j, "textbox", "Target port", String(app.port));
      await j.click("button", "Test connection");
      await j.waitForText(`Something answers on http://127.0.0.1:${app.port}`);
      await j.shot("test-reachable");
      await assertAccessible(j, "the local form");

      // The dialog closes at once; the row starts, the certificate is trusted on the way, and the site runs.
      const watch = await j.watchText();
      await j.click("button", "Create");
      await j.gone("dialog");
      await waitForRow(j, "myapp.local", /open from any device on this network/, 15_000);
      const seen = await watch.seen();
      assert.ok(
        seen.some((text) => /myapp\.local\nStarting…/.test(text)),
        "never showed Starting…",
      );
      await j.waitForText("myapp.local is starting");
      assert.match(await j.cli("sites"), /myapp\.local\s+local\s+running/);
      // The certificate step came first, and the request carried the name in lower case.
      const calls = (await j.control("test_calls")).map((c) => c.method);
      assert.deepEqual(
        calls.filter((m) => m === "rulvo_local_ca_trust" || m === "rulvo_site_create"),
        ["rulvo_local_ca_trust", "rulvo_site_create"],
      );
      await j.shot("created-running");

      // The daemon refuses the next creation: the form comes back on its kind, as typed, with the reason.
      await j.control("test_fail_next", [
        "rulvo_site_create",
        { code: "already_exists", message: "blog.local is taken on this network" },
      ]);
      await j.click("button", "Create tunnel");
      await j.click("button", /^Local domain/);
      await j.waitForText("Opens at https://myapp.local and http://myapp.local.");
      assert.doesNotMatch(await j.text(), /asks for your password/);
      await typeInto(j, "textbox", "Domain", " Blog ");
      await typeInto(j, "textbox", "Target port", String(app.port));
      await j.click("button", "Create");
      const alert = await j.find("alert", undefined);
      assert.equal((await j.textOf(alert)).trim(), "blog.local is taken on this network");
      assert.equal(await (await j.find("textbox", "Domain")).getAttribute("value"), " Blog ");
      await j.find("heading", "Local domain");
      assert.doesNotMatch(await j.text(), /blog\.local\n/);
      await j.shot("refused-reopened");
      await assertAccessible(j, "the reopened form");
    });
  } finally {
    await app.close();
  }
});

test("a quick tunnel goes from its placeholder to its address; a custom domain through the picker", async () => {
  const app = await serveApp();
  try {
    await journey(
      "create-public",
      {
        seed: {
          sites: [],
          settings: settingsWithCloudflared,
          keys: [{ name: "work", token: "acmeacme0123456789xyz@acme.dev,acme.io" }],
        },
      },
      async (j) => {
        await j.waitForText("No tunnels yet");

        // Quick: the placeholder row waits for its address, then the daemon names it.
        await j.click("button", "Create tunnel");
        await j.click("button", /^Quick tunnel/);
        await j.waitForText("Anyone with the link can open it while it runs.");
        await typeInto(j, "textbox", "Target port", String(app.port));
        await j.shot("quick-form");
        await assertAccessible(j, "the quick form");
        const watch = await j.watchText();
        await j.click("button", "Start");
        await j.gone("dialog");
        const address = await eventually(
          async () => /[a-z]+(?:-[a-z]+){3}\.trycloudflare\.com/.exec(await j.text())?.[0],
          "the quick address",
          15_000,
        );
        assert.ok(
          (await watch.seen()).some((text) => text.includes("Waiting for an address…")),
          "never showed the placeholder",
        );
        await waitForRow(j, address, /Public/, 15_000);
        await j.waitForText(/is starting/);
        assert.doesNotMatch(await j.text(), /Waiting for an address… is starting/);
        await j.shot("quick-running");

        // Custom domain: the picker starts on the key's first zone; another is chosen.
        await j.click("button", "Create tunnel");
        await j.click("button", /^Custom domain/);
        const picker = await j.find("button", /^Choose domain/);
        await eventually(async () => (await j.textOf(picker)).trim() === ".acme.dev", "the default zone");
        await typeInto(j, "textbox", "Domain", "shop");
        await typeInto(j, "textbox", "Target port", String(app.port));
        await picker.click();
        await j.find("menu", undefined);
        await j.find("group", "Account acmeacme");
        await j.shot("domain-picker");
        await assertAccessible(j, "the domain picker");
        await j.click("menuitemradio", "acme.io");
        await eventually(async () => (await j.textOf(picker)).trim() === ".acme.io", "the chosen zone");
        await j.shot("domain-form");
        await assertAccessible(j, "the custom-domain form");
        await j.click("button", "Create");
        await j.gone("dialog");
        await waitForRow(j, "shop.acme.io", /Public/, 15_000);
        await j.waitForText("shop.acme.io is starting");
        await j.find("heading", "Account acmeacme Cloudflare account");
        await j.shot("domain-running");
      },
    );
  } finally {
    await app.close();
  }
});

test("a custom domain on a key added from inside the domain picker", async () => {
  const app = await serveApp();
  try {
    await journey("create-with-new-key", { seed: { sites: [], settings: settingsWithCloudflared } }, async (j) => {
      // Until the list answers the header offers "Create tunnel" too, and it goes once the list turns out empty.
      await j.waitForText("No tunnels yet");
      await j.click("button", "Create tunnel");
      await j.click("button", /^Custom domain/);
      await typeInto(j, "textbox", "Domain", "app");
      await typeInto(j, "textbox", "Target port", String(app.port));
      await (await j.find("button", /^Choose domain/)).click();
      await j.click("menuitem", "+ Add API key");

      // The wizard opens over the form; the key it adds brings its zones to the picker.
      await j.find("dialog", "Add API key");
      const token = await j.driver.findElement({ css: 'input[aria-label="API key"]' });
      // Leaving the field checks what was typed.
      await token.sendKeys("shopshop0123456789xyz@shop.dev", "\uE004");
      await j.waitForText("Opens 1 account");
      await eventually(async () => (await j.find("button", "Add key")).isEnabled(), "Add key to be enabled");
      await j.shot("key-checked");
      await j.click("button", "Add key");
      await j.gone("dialog", "Add API key");

      const picker = await j.find("button", /^Choose domain/);
      await eventually(async () => (await j.textOf(picker)).trim() === ".shop.dev", "the new key's zone");
      assert.equal(await (await j.find("textbox", "Domain")).getAttribute("value"), "app", "the form kept its text");
      await j.shot("form-with-zone");
      await j.click("button", "Create");
      await j.gone("dialog");
      await waitForRow(j, "app.shop.dev", /Public/, 15_000);
      await j.shot("created");
    });
  } finally {
    await app.close();
  }
});
