// The first run in the real application, from an empty home to the first tunnel: each step acts at once against the
// stand-in daemon, and the finished setup stays finished after a reload.
import assert from "node:assert/strict";
import { test } from "node:test";

import { Key } from "selenium-webdriver";

import { eventually, journey, mainWindowSizes } from "./harness.mjs";
import { site } from "./sites.mjs";

const token = "journeytokenABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
const calls = async (j) => (await j.control("test_calls")).map((c) => c.method);

async function stepper(j) {
  return j.textOf(await j.find("list", "Setup progress"));
}

test("the first run walks every step to Create your first tunnel", async () => {
  await journey("onboarding", { onboarding: true }, async (j) => {
    await j.find("heading", "Welcome to Rulvo");
    await j.find("radio", "Download a copy for Rulvo");
    assert.equal(await (await j.find("radio", "Download a copy for Rulvo")).getAttribute("aria-checked"), "true");
    await j.shot("welcome");
    assert.deepEqual(await j.axe(), []);

    // Continue moves on at once while cloudflared downloads behind the setup.
    await j.click("button", "Continue");
    await j.find("heading", "Trust a local certificate");
    assert.match(await stepper(j), /cloudflared, passed/);
    await j.shot("certificate");
    assert.deepEqual(await j.axe(), []);
    await eventually(async () => (await calls(j)).includes("rulvo_cloudflared_install"), "the download to start");

    await j.click("button", "Trust certificate");
    await j.find("heading", "Add a Cloudflare API key");
    assert.ok((await calls(j)).includes("rulvo_local_ca_trust"));
    await j.shot("key");
    assert.deepEqual(await j.axe(), []);

    // The key is checked first, then saved under the default name while the setup moves on.
    // Leaving the field checks the key; then Add key saves it.
    await j.driver.findElement({ css: "input[aria-label='API key']" }).sendKeys(token, Key.TAB);
    await j.waitForText("Opens 1 account");
    await j.click("button", "Add key");
    await j.find("heading", "Almost done");
    await eventually(async () => (await j.control("rulvo_keys")).some((k) => k.name === "Key 1"), "Key 1 to be saved");
    await j.shot("finish");
    assert.deepEqual(await j.axe(), []);
    const rows = await j.driver.executeScript(
      "return [...document.querySelectorAll('.settings-row-title')].map((t) => t.textContent)",
    );
    assert.deepEqual(rows, [
      "Open at login",
      "Tell me when a tunnel stops working",
      "Command line",
      "Agent skill",
      "Install updates automatically",
      "Share anonymous usage counts",
    ]);

    // While the setup's own toasts and one of an action from the command line show, every control of the step
    // takes its press, at the window's smallest size (Back, and on again) and at its own (the first tunnel).
    const [ownSize, smallest] = mainWindowSizes;
    for (const [width, height] of [smallest, ownSize]) {
      await j.resizeWindow(width, height);
      const action = `other-${width}.local`;
      await j.control("test_push_event", [
        { type: "action", data: { by: { kind: "cli" }, description: `Stopped ${action}` } },
      ]);
      await j.waitForText(`Stopped from CLI: ${action}`);
      assert.deepEqual(await j.coveredControls(await j.find("region", "Almost done")), [], `at ${width}x${height}`);
      await j.shot(`finish-with-toasts-${width}x${height}`);
      if (width === smallest[0]) {
        await j.click("button", "Back");
        await j.click("button", "Continue");
        await j.find("heading", "Almost done");
      }
    }
    await j.click("button", "Create your first tunnel");
    await j.gone("heading", "Almost done");
    await j.find("banner");
    assert.equal(await j.driver.executeScript("return localStorage.getItem('rulvo.welcome')"), '{"on":true}');
    await j.shot("created");

    // After a reload, still without sites, the main page's empty state shows, not the setup.
    await j.driver.navigate().refresh();
    await j.find("heading", "No tunnels yet");
    assert.deepEqual(await j.all("list", "Setup progress"), []);
    await j.shot("reloaded");
  });
});

test("a site made elsewhere ends the setup without finishing it", async () => {
  await journey("onboarding-gives-way", { onboarding: true }, async (j) => {
    await j.find("heading", "Welcome to Rulvo");
    // Another client's new site, as the daemon reports it: seeded, then announced.
    const made = site({ id: "cli-app.local", target: "http://127.0.0.1:9", started_by: { kind: "cli" } });
    await j.control("test_seed", [{ sites: [made] }]);
    await j.control("test_push_event", [{ type: "site_changed", data: made }]);
    await j.find("banner");
    await j.waitForText("cli-app.local");
    assert.equal(await j.driver.executeScript("return localStorage.getItem('rulvo.welcome')"), null);
    await j.shot("gave-way");
  });
});

test("the sandboxed edition asks only for a key, then two defaults", async () => {
  await journey("onboarding-app-store", { onboarding: true, env: { RULVO_TEST_EDITION: "app_store" } }, async (j) => {
    await j.find("heading", "Add a Cloudflare API key");
    assert.match(await stepper(j), /^1\s*Cloudflare\s+2\s*Finish\s*$/);
    assert.deepEqual(await j.all("button", "Back"), []);
    await j.shot("key");
    assert.deepEqual(await j.axe(), []);
    await j.click("button", "Skip for now");
    await j.find("heading", "Almost done");
    const rows = await j.driver.executeScript(
      "return [...document.querySelectorAll('.settings-row-title')].map((t) => t.textContent)",
    );
    assert.deepEqual(rows, ["Tell me when a tunnel stops working", "Share anonymous usage counts"]);
    await j.shot("finish");
    assert.deepEqual(await j.axe(), []);
  });
});
