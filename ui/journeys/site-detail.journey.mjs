// One site's dialogs in the real application against the stand-in daemon: the detail with its live activity, editing
// the target, the QR code, and deleting.
import assert from "node:assert/strict";
import { chmodSync, lchownSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import jsQR from "jsqr";
import { Key } from "selenium-webdriver";
import { PNG } from "pngjs";

import { assertAccessible } from "./axe.mjs";
import { eventually, focused, journey, mainWindowSizes, serveApp, tabTo } from "./harness.mjs";
import { settingsWithCloudflared, site } from "./sites.mjs";

const activity = async (j) => (await j.textOf(await j.find("log", "Activity"))).trim();

function sites(target) {
  const live = { status: "running", enabled: true, auto_start: true, started_at: new Date().toISOString(), target };
  return [
    site({ id: "myapp.local", urls: ["https://myapp.local", "http://myapp.local"], ...live }),
    site({
      id: "quick-1",
      kind: "quick",
      address: "amber-brisk-cedar-delta.trycloudflare.com",
      urls: ["https://amber-brisk-cedar-delta.trycloudflare.com"],
      ...live,
    }),
  ];
}

test("the detail of a running site: activity that follows the daemon, target editing, QR code and delete", async () => {
  const app = await serveApp();
  const other = await serveApp();
  try {
    await journey(
      "site-detail",
      { seed: { sites: sites(app.target), settings: settingsWithCloudflared } },
      async (j) => {
        // A stop and start from the command line leave lines in the site's log before the dialog opens.
        await j.cli("site", "stop", "myapp.local");
        await j.cli("site", "start", "myapp.local");
        await j.click("button", /^myapp\.local\s/);
        const dialog = await j.find("dialog", /^myapp\.local/);
        assert.match(await j.textOf(dialog), /Local domain · on your Wi-Fi/);
        await eventually(async () => /\d\d:\d\d stopped/.test(await activity(j)), "the log tail");
        await eventually(async () => /\d\d:\d\d serving /.test(await activity(j)), "the serving line");
        await j.shot("detail-tail");
        await assertAccessible(j, "the site detail");

        // Another client stops the site: the pill, the footer and a streamed line follow without a reload.
        const before = (await activity(j)).split("\n").length;
        await j.cli("site", "stop", "myapp.local");
        await eventually(async () => (await activity(j)).split("\n").length === before + 1, "one streamed line");
        assert.match((await activity(j)).split("\n").at(-1), /^\d\d:\d\d stopped$/);
        await j.find("button", "Start");
        assert.match(await j.textOf(await j.find("dialog", /^myapp\.local/)), /Stopped/);
        await j.shot("detail-streamed");
        await j.click("button", "Start");
        await eventually(
          async () => /Running/.test(await j.textOf(await j.find("dialog", /^myapp\.local/))),
          "Running",
        );

        // Edit the target: the row shows it at once, and the daemon keeps it.
        await j.click("button", "Edit");
        const form = await j.find("form", "Edit target server");
        const port = await j.find("textbox", "Target port");
        await port.clear();
        await port.sendKeys(String(other.port));
        await j.shot("detail-edit");
        await assertAccessible(j, "the target editor");
        await j.click("button", "Save");
        await j.gone("form", "Edit target server");
        assert.ok(form);
        await j.waitForText(`http://127.0.0.1:${other.port}`);
        await eventually(
          async () => (await j.cli("sites")).includes(`127.0.0.1:${other.port}`),
          "the daemon to keep the new target",
        );
        await j.shot("detail-edited");

        // The QR code opens over the detail and goes back to it.
        await j.click("button", "Show QR code");
        await j.find("dialog", "Open on a phone");
        await j.find("img", "QR code for https://myapp.local");
        await j.waitForText("The phone needs to be on the same Wi-Fi.");
        await j.shot("qr-over-detail");
        await assertAccessible(j, "the QR code");
        const qr = await j.find("dialog", "Open on a phone");
        const close = await j.driver.executeScript(
          "return [...arguments[0].querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === 'Close')",
          qr,
        );
        await close.click();
        await j.gone("dialog", "Open on a phone");
        await j.find("dialog", /^myapp\.local/);

        // Delete from the detail: both close at once and the row goes.
        await j.click("button", "Delete");
        await j.find("alertdialog", "Delete myapp.local?");
        await j.waitForText("myapp.local stops working right away. You can create it again later.");
        await j.shot("delete-confirm");
        await assertAccessible(j, "the delete confirmation");
        await j.driver.executeScript(
          "[...document.querySelectorAll('[role=alertdialog] button')].find((b) => b.textContent === 'Delete').click()",
        );
        await j.gone("alertdialog");
        await j.gone("dialog");
        await j.waitForText("Deleted myapp.local");
        await j.gone("button", /^myapp\.local\s/);
        assert.doesNotMatch(await j.cli("sites"), /myapp\.local/);
        await j.shot("deleted");
      },
    );
  } finally {
    await app.close();
    await other.close();
  }
});

test("toasts from the command line leave the detail's buttons free; Escape closes the dialogs, not the toasts", async () => {
  const app = await serveApp();
  try {
    await journey(
      "site-detail-toasts",
      { seed: { sites: sites(app.target), settings: settingsWithCloudflared } },
      async (j) => {
        for (const [width, height] of mainWindowSizes) {
          await j.resizeWindow(width, height);
          await j.click("button", /^myapp\.local\s/);
          const dialog = await j.find("dialog", /^myapp\.local/);
          // Three actions from the command line while the detail is open: three toasts in the window's corner.
          await j.cli("site", "stop", "quick-1");
          await j.cli("site", "start", "quick-1");
          await j.cli("site", "stop", "quick-1");
          await eventually(async () => (await j.toasts()).length === 3, "three toasts");
          assert.deepEqual(await j.coveredControls(dialog), [], `at ${width}x${height}`);
          await j.shot(`detail-with-toasts-${width}x${height}`);
          await j.click("button", "Done");
          await j.gone("dialog");
          await j.cli("site", "start", "quick-1");
        }

        // The QR code over the detail, after its Copy: each Escape closes the dialog on top, and the toast stays.
        await j.click("button", /^myapp\.local\s/);
        await j.find("dialog", /^myapp\.local/);
        await j.click("button", "Show QR code");
        await j.find("dialog", "Open on a phone");
        await j.click("button", "Copy");
        await eventually(async () => (await j.toasts()).includes("Copied myapp.local"), "the copy's toast");
        await j.driver.actions().sendKeys(Key.ESCAPE).perform();
        await j.gone("dialog", "Open on a phone");
        await j.find("dialog", /^myapp\.local/);
        assert.ok((await j.toasts()).includes("Copied myapp.local"), "the first Escape took the toast");
        await j.shot("qr-closed-toast-kept");
        await j.driver.actions().sendKeys(Key.ESCAPE).perform();
        await j.gone("dialog");
        assert.ok((await j.toasts()).includes("Copied myapp.local"), "the second Escape took the toast");
      },
    );
  } finally {
    await app.close();
  }
});

test("the row menu's QR code and delete for a quick tunnel", async () => {
  const app = await serveApp();
  try {
    await journey(
      "site-menu-dialogs",
      { seed: { sites: sites(app.target), settings: settingsWithCloudflared } },
      async (j) => {
        const name = "amber-brisk-cedar-delta.trycloudflare.com";
        await j.click("button", `More for ${name}`);
        await j.click("menuitem", "Show QR code");
        await j.find("img", `QR code for https://${name}`);
        await j.waitForText("Point the camera at the code.");
        await j.shot("qr");
        await assertAccessible(j, "the QR code dialog");
        await j.driver.actions().sendKeys("\uE00C").perform();
        await j.gone("dialog");

        await j.click("button", `More for ${name}`);
        await j.click("menuitem", "Delete…");
        await j.find("alertdialog", `Delete ${name}?`);
        await j.waitForText("The link stops working right away.");
        await j.shot("delete-confirm");
        await j.click("button", "Cancel");
        await j.gone("alertdialog");
        assert.match(await j.cli("sites"), /quick-1/);

        await j.click("button", `More for ${name}`);
        await j.click("menuitem", "Delete…");
        await j.find("alertdialog", `Delete ${name}?`);
        await j.driver.executeScript(
          "[...document.querySelectorAll('[role=alertdialog] button')].find((b) => b.textContent === 'Delete').click()",
        );
        await j.waitForText(`Deleted ${name}`);
        await eventually(async () => !(await j.cli("sites")).includes("quick-1"), "the daemon to remove it");
        await j.shot("deleted");
      },
    );
  } finally {
    await app.close();
  }
});

test("the QR code saved through the file dialog reads back as the address; a cancelled save writes nothing", async () => {
  const app = await serveApp();
  try {
    await journey("qr-save", { seed: { sites: sites(app.target), settings: settingsWithCloudflared } }, async (j) => {
      const folder = join(j.home, "pictures");
      mkdirSync(folder);
      await j.click("button", "More for myapp.local");
      await j.click("menuitem", "Show QR code");
      await j.find("img", "QR code for https://myapp.local");

      j.answerFileDialog(null);
      await j.click("button", "Save PNG");
      await sleep(1500);
      assert.deepEqual(readdirSync(folder), [], "a cancelled save writes nothing");

      const saved = join(folder, "myapp.local.png");
      j.answerFileDialog(saved);
      await j.click("button", "Save PNG");
      await j.waitForText("Saved the QR code");
      await j.shot("saved");
      const png = PNG.sync.read(readFileSync(saved));
      const code = jsQR(new Uint8ClampedArray(png.data), png.width, png.height);
      assert.equal(code?.data, "https://myapp.local");

      // Another user's link at the chosen name, in a folder anyone may write, would have the save overwrite a file of
      // the user's: it is refused and says so. Giving the link to another user needs root, as the tests run.
      if (process.getuid() === 0) {
        const shared = join(j.home, "shared");
        mkdirSync(shared);
        chmodSync(shared, 0o1777);
        const bashrc = join(j.home, ".bashrc");
        writeFileSync(bashrc, "the user's own\n");
        const planted = join(shared, "myapp.local.png");
        symlinkSync(bashrc, planted);
        lchownSync(planted, 12345, 12345);
        j.answerFileDialog(planted);
        await j.click("button", "Save PNG");
        await j.waitForText(`${planted} is a link that another user made; choose another name`);
        await j.shot("refused-link");
        assert.equal(readFileSync(bashrc, "utf8"), "the user's own\n");
      }
    });
  } finally {
    await app.close();
  }
});

test("by the keyboard alone: a row and its menu open the detail, and Escape hands the focus back to them", async () => {
  const app = await serveApp();
  try {
    await journey(
      "site-detail-keyboard",
      { seed: { sites: sites(app.target), settings: settingsWithCloudflared } },
      async (j) => {
        const escape = () => j.driver.actions().sendKeys(Key.ESCAPE).perform();
        const enter = () => j.driver.actions().sendKeys(Key.ENTER).perform();

        // The row's own button, reached by Tab from the top of the page.
        await tabTo(j, /^myapp\.local/);
        await enter();
        await j.find("dialog", /^myapp\.local/);
        await eventually(async () => /^myapp\.local/.test((await focused(j)).dialog ?? ""), "the focus in the detail");
        await j.shot("keyboard-detail-open");
        await escape();
        await j.gone("dialog");
        await eventually(async () => /^myapp\.local/.test((await focused(j)).name), "the focus back on the row");
        assert.equal((await focused(j)).dialog, null);
        await j.shot("keyboard-detail-closed");

        // The row's menu: its item goes with the menu, so the focus comes back to the menu's button.
        await tabTo(j, "More for myapp.local");
        await enter();
        await j.find("menuitem", "Show details");
        await eventually(async () => (await focused(j)).name === "Show details", "the focus on the first entry");
        await enter();
        await j.find("dialog", /^myapp\.local/);
        await escape();
        await j.gone("dialog");
        await eventually(async () => (await focused(j)).name === "More for myapp.local", "the focus back on the menu");
        await j.shot("keyboard-menu-closed");
      },
    );
  } finally {
    await app.close();
  }
});
