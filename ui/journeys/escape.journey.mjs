// Escape with toasts arriving while a menu is open: each Escape closes the innermost open thing, on the main page, in
// the create dialog's domain picker and in Settings, and the dialog under a menu stays as it was.
import assert from "node:assert/strict";
import { test } from "node:test";

import { Key } from "selenium-webdriver";

import { eventually, focused, journey, serveApp } from "./harness.mjs";
import { mixedSites, settingsWithCloudflared } from "./sites.mjs";

const escape = (j) => j.driver.actions().sendKeys(Key.ESCAPE).perform();

/** Runs a site command from the command line and waits for its toast itself, so it is the window's newest layer. */
async function toastFromCli(j, verb, id) {
  await j.cli("site", verb, id);
  const text = `${verb === "start" ? "Started" : "Stopped"} from CLI: ${id}`;
  await eventually(async () => (await j.toasts()).includes(text), `the toast "${text}"`);
}

/** Waits until no menu is on the page, its content element gone too, not only hidden from the accessibility tree. */
async function menuGone(j) {
  await j.gone("menu", undefined, 3000);
  assert.equal(await j.driver.executeScript("return document.querySelectorAll('.menu-content').length"), 0);
}

test("a toast that arrives while a menu is open leaves Escape to the menu, and the dialog under it stays", async () => {
  const app = await serveApp();
  try {
    const seed = {
      sites: mixedSites(app.target),
      settings: settingsWithCloudflared,
      keys: [{ name: "work", token: "acmeacme0123456789xyz@acme.dev,acme.io" }],
    };
    await journey("escape-over-toasts", { seed }, async (j) => {
      // A row's menu on the main page.
      await j.click("button", "More for myapp.local");
      await j.find("menu");
      await toastFromCli(j, "stop", "shop.acme.dev");
      await j.shot("row-menu-with-toast");
      await escape(j);
      await menuGone(j);
      assert.equal((await focused(j)).name, "More for myapp.local");
      await j.shot("row-menu-closed");

      // The create dialog's domain picker over a half-filled form.
      await j.click("button", "Create tunnel");
      await j.click("button", /^Custom domain/);
      const name = await j.find("textbox", "Domain");
      await name.sendKeys("shop");
      await (await j.find("button", /^Choose domain/)).click();
      await j.find("menu");
      await toastFromCli(j, "start", "blog.local");
      await escape(j);
      await menuGone(j);
      assert.equal((await j.all("dialog")).length, 1, "the create dialog closed with its picker");
      assert.equal(await name.getAttribute("value"), "shop");
      await j.shot("domain-picker-closed");
      // The next Escape is the dialog's.
      await escape(j);
      await j.gone("dialog", undefined, 3000);

      // Settings with the cloudflared row's menu, opened once the earlier toasts have gone (they move its bottom edge).
      await eventually(async () => (await j.toasts()).length === 0, "the earlier toasts to go", 15_000);
      await j.click("button", "Settings");
      const settings = await j.find("dialog", "Settings");
      await j.click("button", "Change");
      await j.find("menuitem", "Choose a file…");
      await toastFromCli(j, "stop", "myapp.local");
      await j.shot("change-menu-with-toast");
      await escape(j);
      await menuGone(j);
      // The same dialog, not one opened again, with the focus back on the menu's button.
      assert.equal(await (await j.find("dialog", "Settings")).getId(), await settings.getId());
      assert.equal(await j.driver.executeScript("return document.activeElement?.textContent"), "Change");
      await j.shot("change-menu-closed");
      await escape(j);
      await j.gone("dialog", undefined, 3000);
    });
  } finally {
    await app.close();
  }
});
