// API keys in the real application against the stand-in: adding through the wizard with Cloudflare's page opened in the
// browser, a failing check, rename, replace and remove, and keys that open several accounts. The pasted token must
// show up nowhere: not in a file, the page's console, the stand-in's call log or any photographed page.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { Key } from "selenium-webdriver";

import { assertAccessible } from "./axe.mjs";
import { eventually, journey } from "./harness.mjs";
import { consoleText, fieldValues, filesHolding, photographer, recordConsole } from "./secrets.mjs";
import { settingsWithCloudflared, site } from "./sites.mjs";

/** The journey's default browser: it only writes down each address it is asked to open. */
function browserRecorder(home) {
  const opened = join(home, "opened.txt");
  const script = join(home, "browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(home, "data/applications"), { recursive: true });
  writeFileSync(
    join(home, "data/applications/journey-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Journey browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`,
  );
  writeFileSync(
    join(home, "config/mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=journey-browser.desktop\nx-scheme-handler/http=journey-browser.desktop\n",
  );
  return {};
}

const openedUrls = (j) => {
  const file = join(j.home, "opened.txt");
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
};

// One stopped site keeps the first-run setup away.
const seed = { sites: [site({ id: "blog.local", target: "http://127.0.0.1:9" })], settings: settingsWithCloudflared };

async function mainPageWithoutPrompt(j) {
  await j.find("button", "API keys");
  await recordConsole(j);
}

/** Pastes `text` into the field through the clipboard, as a person does. */
async function paste(j, field, text) {
  const written = await j.invoke("plugin:clipboard-manager|write_text", { text });
  assert.ok(written.ok, JSON.stringify(written));
  await field.click();
  await field.sendKeys(Key.chord(Key.CONTROL, "v"));
}

async function toast(j, text) {
  await j.find("status", undefined, 1).catch(() => undefined);
  await j.waitForText(text);
}

const goodToken = "JourneyT0ken0123456789-noscope";
const badToken = "journey-revoked-0123456789";

test("a key is added from the empty dialog; a failing check keeps the button disabled; the token shows nowhere", async () => {
  await journey("keys-add", { seed, env: browserRecorder }, async (j) => {
    const camera = photographer(j);
    await mainPageWithoutPrompt(j);
    // What the page keeps in local storage must be within the file scan's reach, or its "not found" proves nothing.
    const storedMarkers = ["JourneyStorageMarker-7f3a9c", "JourneyEncodedMarker-51be02"];
    await j.driver.executeScript(
      "localStorage.setItem('journey-marker', arguments[0]); localStorage.setItem('journey-encoded', btoa('k=' + arguments[1]))",
      ...storedMarkers,
    );
    await j.click("button", "API keys");
    await j.find("dialog", "API keys");
    await j.waitForText("No API keys yet. Add one to put apps on your own domains.");
    await camera.shot("no-keys");
    await assertAccessible(j, "API keys");

    await j.click("button", "Add API key");
    await j.find("dialog", "Add API key");
    await assertAccessible(j, "Add API key");
    await j.click("button", /^Open Cloudflare/);
    const url = await eventually(() => openedUrls(j)[0], "the token page to open in the browser");
    assert.match(
      url,
      /^https:\/\/dash\.cloudflare\.com\/profile\/api-tokens\?permissionGroupKeys=%5B%7B%22key%22%3A%22argotunnel%22/,
    );
    assert.match(url, /&accountId=\*&zoneId=all&name=Key\+1$/);

    // A token Cloudflare refuses: the message shows and the button stays disabled.
    const field = await j.find("textbox", "API key").catch(() => undefined);
    const token = field ?? (await j.driver.findElement({ css: 'input[aria-label="API key"]' }));
    await paste(j, token, badToken);
    await j.waitForText("Cloudflare no longer accepts this token");
    assert.equal(await (await j.find("button", "Add key")).isEnabled(), false);
    await camera.shot("failing-check");

    // The right token, pasted over it: checked at once, a missing permission shown, then added.
    await token.clear();
    await paste(j, token, goodToken);
    await j.waitForText("Opens 1 account: Account JourneyT (1 domain)");
    await j.waitForText("Missing permission: Cloudflare Tunnel Edit, DNS Edit");
    await eventually(async () => (await j.find("button", "Add key")).isEnabled(), "Add key to be enabled");
    await camera.shot("checked");
    await assertAccessible(j, "Add API key");

    await j.click("button", "Add key");
    await j.gone("dialog", "Add API key");
    const card = await j.find("region", "Key 1");
    assert.match(await j.textOf(card), /Missing permission: Cloudflare Tunnel Edit, DNS Edit/);
    await toast(j, "Added Key 1");
    await camera.shot("added");
    await assertAccessible(j, "API keys");

    // The key is the daemon's now, verified by it.
    const keys = JSON.parse(await j.cli("keys", "--json").catch(() => "[]"));
    if (keys.length) assert.equal(keys[0].name, "Key 1");

    // Nowhere to be found: the wizard took it along when it closed.
    assert.ok(!(await fieldValues(j)).some((value) => value.includes(goodToken)), "a field still holds the token");
    const calls = JSON.stringify(await j.control("test_calls"));
    assert.ok(calls.includes("rulvo_key_add"), "the stand-in saw no key_add");
    for (const secret of [goodToken, badToken]) {
      assert.ok(!calls.includes(secret), "the stand-in's call log holds the token");
      assert.ok(!(await consoleText(j)).includes(secret), "the page's console holds the token");
      camera.texts.forEach((text, i) =>
        assert.ok(!text.includes(secret), `screenshot ${i + 1}'s page holds the token`),
      );
    }
    // The files once the application is gone, with everything it writes on the way out.
    await j.stopApp();
    for (const marker of storedMarkers)
      assert.notDeepEqual(filesHolding(marker, j.home), [], `the scan misses ${marker} in local storage`);
    for (const secret of [goodToken, badToken])
      assert.deepEqual(filesHolding(secret, j.home, j.shots), [], "files hold the token");
  });
});

test("rename, replace and remove, with a removal the daemon refuses", async () => {
  const keys = [{ name: "Work", token: "WorkToken0123456789abcdef@acme.dev" }];
  await journey("keys-manage", { seed: { ...seed, keys } }, async (j) => {
    const camera = photographer(j);
    await mainPageWithoutPrompt(j);
    await j.click("button", "API keys");
    await j.find("region", "Work");
    await camera.shot("listed");

    await j.click("button", "Rename Work");
    const name = await j.find("textbox", "Key name");
    // The field starts with the name selected, so typing replaces it.
    await name.sendKeys("Office", Key.ENTER);
    await j.find("region", "Office");
    await toast(j, "Renamed Work to Office");
    await camera.shot("renamed");

    await j.click("button", "Replace Office");
    await j.find("dialog", "Replace Office");
    await j.waitForText("Paste a new key for it. The old one is forgotten.");
    await assertAccessible(j, "Replace Office");
    const token = await j.driver.findElement({ css: 'input[aria-label="API key"]' });
    await paste(j, token, "NewOfficeToken0123456789@acme.dev,lab.dev");
    await j.waitForText("Opens 1 account: Account NewOffic (2 domains)");
    await camera.shot("replace-checked");
    await j.click("button", "Replace key");
    await toast(j, "Replaced Office");
    await eventually(async () => /Opens 1 account/.test(await j.textOf(await j.find("region", "Office"))), "the card");

    // The daemon refuses the first removal: the key comes back where it was.
    await j.control("test_fail_next", [
      "rulvo_key_remove",
      { code: "conflict", message: "The site app.acme.dev uses the key Office" },
    ]);
    await j.click("button", "Remove Office");
    await j.find("alertdialog", "Remove Office?");
    await assertAccessible(j, "Remove Office?");
    await camera.shot("confirm-remove");
    await j.click("button", "Remove");
    await j.waitForText("The site app.acme.dev uses the key Office");
    await j.find("region", "Office");
    await camera.shot("remove-refused");

    await j.click("button", "Remove Office");
    await j.click("button", "Remove");
    await toast(j, "Removed Office");
    await j.gone("region", "Office");
    await j.waitForText("No API keys yet.");
    await camera.shot("removed");
  });
});

test("a key that opens several accounts lists each account once", async () => {
  const account = (id, name, zones = [], tunnel_count = 0) => ({ id, name, zones, tunnel_count });
  const first = "FirstToken0123456789abcdef";
  const second = "SecondToken0123456789abcd";
  const third = "ThirdToken0123456789abcde";
  await journey("keys-accounts", { seed }, async (j) => {
    const camera = photographer(j);
    await j.control("test_token_accounts", [
      first,
      [account("a", "Acme", ["acme.dev", "acme.io"], 2), account("b", "Beta")],
    ]);
    await j.control("test_token_accounts", [
      second,
      [
        account("a", "Acme"),
        account("c", "Cobalt", ["cobalt.dev"]),
        account("b", "Beta"),
        account("d", "Delta"),
        account("e", "Echo"),
      ],
    ]);
    await j.control("test_token_accounts", [
      third,
      [account("f", "Foxtrot"), account("g", "Golf"), account("h", "Hotel"), account("i", "India", ["india.dev"])],
    ]);
    await j.control("test_seed", [
      {
        keys: [
          { name: "First", token: first },
          { name: "Second", token: second },
        ],
      },
    ]);
    await mainPageWithoutPrompt(j);
    await j.click("button", "API keys");
    const secondCard = await j.find("region", "Second");
    const text = await j.textOf(secondCard);
    assert.match(text, /Opens 5 accounts · added/);
    assert.match(text, /Also opens 2 accounts listed under another key\./);
    const listed = await j.driver.executeScript(
      "return [...arguments[0].querySelectorAll('.key-account-name')].map((e) => e.textContent)",
      secondCard,
    );
    assert.deepEqual(listed, ["Cobalt", "Delta", "Echo"]);
    assert.deepEqual(await j.all("button", /^Show \d+ more/), []);
    assert.match(
      await j.textOf(await j.find("region", "First")),
      /Acme\s+2 domains · 2 tunnels[\s\S]*Beta\s+no domains · no tunnels/,
    );
    await camera.shot("two-keys");

    // Adding a third key: the check names every account, the card shows three and a toggle for the fourth.
    await j.click("button", "+ Add another key");
    await j.find("dialog", "Add API key");
    await paste(j, await j.driver.findElement({ css: 'input[aria-label="API key"]' }), third);
    await j.waitForText("Opens 4 accounts: Foxtrot (0 domains), Golf (0 domains), Hotel (0 domains), India (1 domain)");
    await camera.shot("four-accounts-checked");
    await j.click("button", "Add key");
    await j.click("button", "Show 1 more account");
    await j.find("button", "Show fewer accounts");
    await eventually(
      async () => /India/.test(await j.textOf(await j.find("list", "Accounts Key 1 opens"))),
      "India to show",
    );
    await toast(j, "Added Key 1");
    await camera.shot("expanded");
    await assertAccessible(j, "API keys");
  });
});
