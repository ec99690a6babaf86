// The settings dialog in the real application against the stand-in daemon: every row acted on, each change checked
// where it lands (the daemon's call log, the autostart entry, the command link, the agents' skill files).
import assert from "node:assert/strict";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { Key } from "selenium-webdriver";

import { appPath, eventually, focused, journey, mainWindowSizes, standinPath, tabTo } from "./harness.mjs";
import { site } from "./sites.mjs";

const settings = {
  notify_on_down: false,
  use_system_cloudflared: false,
  usage_counts: false,
  auto_install_updates: false,
};

/** A home with two agents present, a folder for the command link, and a folder on the PATH for a cloudflared. */
function prepareHome(home) {
  for (const agent of [".claude", ".codex"]) mkdirSync(join(home, "rulvo-home/agents", agent), { recursive: true });
  mkdirSync(join(home, "system-bin"));
  return { RULVO_TEST_LINK_DIR: join(home, "links"), PATH: `${join(home, "system-bin")}:${process.env.PATH}` };
}

/** A cloudflared of the system's own appears on the PATH. */
function installSystemCloudflared(home) {
  const file = join(home, "system-bin", "cloudflared");
  writeFileSync(file, "#!/bin/sh\necho cloudflared version 2024.8.2\n");
  chmodSync(file, 0o755);
}

/** The daemon methods called since the journey began, with their parameters, from the stand-in's log. */
const calls = async (j, method) =>
  (await j.control("test_calls")).filter((c) => c.method === method).map((c) => c.params);

async function rowText(j, title) {
  return j.textOf(await j.find("group", title));
}

async function flip(j, name) {
  const toggle = await j.find("switch", name);
  const before = await toggle.getAttribute("aria-checked");
  await toggle.click();
  await eventually(async () => (await toggle.getAttribute("aria-checked")) !== before, `${name} to turn`);
}

test("every settings row acts where it should", async () => {
  const seed = { sites: [site({ id: "myapp.local", target: "http://127.0.0.1:9" })], settings };
  await journey("settings", { seed, env: prepareHome }, async (j) => {
    await j.click("button", "Settings");
    await j.find("dialog", "Settings");
    await j.waitForText("Not installed yet");
    await j.shot("opened");
    assert.deepEqual(await j.axe(".dialog-frame"), []);
    const titles = await j.driver.executeScript(
      "return [...document.querySelectorAll('[role=dialog] .settings-row-title')].map((t) => t.textContent)",
    );
    assert.deepEqual(titles, [
      "Open at login",
      "Tell me when a tunnel stops working",
      "Command line",
      "Agent skill",
      "Local certificate",
      "cloudflared",
      "Install updates automatically",
      "Share anonymous usage counts",
      "Product updates by email",
    ]);

    // Open at login writes the autostart entry, and turning it off removes it.
    const autostart = join(j.env.XDG_CONFIG_HOME, "autostart");
    const entries = () => (existsSync(autostart) ? readdirSync(autostart) : []);
    await flip(j, "Open at login");
    await eventually(() => entries().length === 1, "the autostart entry");
    await j.shot("open-at-login");
    await flip(j, "Open at login");
    await eventually(() => entries().length === 0, "the autostart entry to go");

    // cloudflared: downloaded with its progress in the row, then the copy on this computer, then the managed one.
    await j.click("button", "Download");
    await j.waitForText(/Downloading… \d+%/);
    await j.shot("cloudflared-downloading");
    await j.waitForText("Managed by Rulvo · ");
    assert.equal((await calls(j, "rulvo_cloudflared_install")).length, 1);
    // A cloudflared of the system appears; the next settings change refreshes what the row knows of it.
    installSystemCloudflared(j.home);

    // The three switches of the daemon's settings each send the whole record with their change.
    await flip(j, "Tell me when a tunnel stops working");
    await flip(j, "Share anonymous usage counts");
    await flip(j, "Install updates automatically");
    await eventually(async () => (await calls(j, "rulvo_settings_set")).length === 3, "three settings changes");
    assert.deepEqual(
      (await calls(j, "rulvo_settings_set")).map(([s]) => [s.notify_on_down, s.usage_counts, s.auto_install_updates]),
      [
        [true, false, false],
        [true, true, false],
        [true, true, true],
      ],
    );
    await j.shot("switches");

    // Then the copy on this computer, and back to the managed one.
    await j.click("button", "Change");
    await j.click("menuitem", "Use the one on this computer");
    await j.waitForText("The one on this computer · ");
    await j.shot("cloudflared-system");
    await j.click("button", "Change");
    await j.click("menuitem", "Use the copy Rulvo manages");
    await j.waitForText("Managed by Rulvo · ");
    assert.deepEqual((await calls(j, "rulvo_cloudflared_use")).at(-1), [null]);
    assert.deepEqual(
      (await calls(j, "rulvo_settings_set")).slice(3).map(([s]) => s.use_system_cloudflared),
      [true, false],
    );
    await j.shot("cloudflared-managed");

    // The command link is made in the journey's link folder and removed again.
    const link = join(j.env.RULVO_TEST_LINK_DIR, "rulvo");
    await j.click("button", "Install");
    await j.find("button", "Remove the rulvo command");
    assert.ok(lstatSync(link).isSymbolicLink());
    assert.match(await rowText(j, "Command line"), /✓ Installed/);
    await j.shot("command-installed");
    await j.click("button", "Remove the rulvo command");
    await j.find("button", "Install");
    assert.throws(() => lstatSync(link));

    // The skill goes to both agents found, and only those.
    assert.match(await rowText(j, "Agent skill"), /Claude Code not added · Codex not added/);
    await j.click("button", "Add for Claude Code, Codex");
    await j.waitForText("Added the agent skill for Claude Code, Codex");
    assert.match(await rowText(j, "Agent skill"), /Claude Code ✓ · Codex ✓/);
    // The two installs run side by side, so their calls come in either order.
    assert.deepEqual((await calls(j, "rulvo_skill_install")).map(([target]) => target).sort(), [
      "claude_code",
      "codex",
    ]);
    for (const folder of [".claude/skills/rulvo/SKILL.md", ".agents/skills/rulvo/SKILL.md"]) {
      assert.ok(existsSync(join(j.home, "rulvo-home/agents", folder)), folder);
    }
    await j.click("button", "Copy SKILL.md");
    await j.waitForText("Copied SKILL.md");
    await j.shot("skills");

    // The local certificate is trusted, then removed.
    await j.click("button", "Trust");
    await j.waitForText("This computer trusts the local certificate");
    await j.waitForText("Trusted on this computer, so .local addresses open over https.");
    await j.click("button", "Remove");
    await j.waitForText("Removed the local certificate");
    assert.equal((await calls(j, "rulvo_local_ca_trust")).length, 1);
    assert.equal((await calls(j, "rulvo_local_ca_remove")).length, 1);
    await j.shot("certificate");

    // A file of the person's choosing, picked in the native open dialog (answered by the test build's hook).
    j.answerFileDialog(join(j.home, "system-bin", "cloudflared"));
    await j.click("button", "Change");
    await j.click("menuitem", "Choose a file…");
    await j.waitForText("Your chosen copy · ");
    assert.deepEqual((await calls(j, "rulvo_cloudflared_use")).at(-1), [join(j.home, "system-bin", "cloudflared")]);
    await j.shot("cloudflared-chosen");

    assert.deepEqual(await j.axe(".dialog-frame"), []);
  });
});

test("an error toast covers no control of Settings, stays through Escape and goes with its Dismiss", async () => {
  const seed = { sites: [site({ id: "myapp.local", target: "http://127.0.0.1:9" })], settings };
  await journey("settings-error-toast", { seed, env: prepareHome }, async (j) => {
    for (const [width, height] of mainWindowSizes) {
      await j.resizeWindow(width, height);
      await j.click("button", "Settings");
      const dialog = await j.find("dialog", "Settings");
      const refusal = `Could not save the settings at ${width}x${height}`;
      await j.control("test_fail_next", ["rulvo_settings_set", { code: "internal", message: refusal }]);
      await j.click("switch", "Share anonymous usage counts");
      // The toast itself, not only its text announced to screen readers.
      await eventually(async () => (await j.toasts()).some((text) => text.includes(refusal)), "the error toast");
      assert.deepEqual(await j.coveredControls(dialog), [], `at ${width}x${height}`);
      await j.shot(`error-toast-${width}x${height}`);

      // With the toast showing, a switch takes its press where it is.
      const toggle = await j.find("switch", "Install updates automatically");
      assert.equal(await j.pressable(toggle), true);
      const changes = (await calls(j, "rulvo_settings_set")).length;
      await toggle.click();
      await eventually(async () => (await calls(j, "rulvo_settings_set")).length === changes + 1, "the change");

      // Escape closes Settings; the error toast stays until its Dismiss, which works with Settings open again.
      await j.driver.actions().sendKeys(Key.ESCAPE).perform();
      await j.gone("dialog");
      await j.waitForText(refusal, 0);
      await j.click("button", "Settings");
      await j.find("dialog", "Settings");
      await j.click("button", "Dismiss");
      await j.waitForNoText(refusal);
      await j.find("dialog", "Settings");
      await j.driver.actions().sendKeys(Key.ESCAPE).perform();
      await j.gone("dialog");
    }

    // Three long failures at the smallest size: the toasts take half the window at most, scrolling beyond that, and
    // the panel keeps the rest; every control of both stays free.
    await j.click("button", "Settings");
    const dialog = await j.find("dialog", "Settings");
    const long = "The daemon could not write its settings file to the disk, which is full. ".repeat(6);
    for (const n of [1, 2, 3]) {
      await j.control("test_fail_next", ["rulvo_settings_set", { code: "internal", message: `${n}: ${long}` }]);
      await j.click("switch", "Share anonymous usage counts");
      await j.waitForText(`${n}: The daemon could not`);
    }
    const panel = await j.driver.executeScript("return arguments[0].getBoundingClientRect().height", dialog);
    assert.ok(panel >= 520 / 2 - 32, `the panel kept only ${panel} px`);
    assert.deepEqual(await j.coveredControls(dialog), []);
    assert.deepEqual(await j.coveredControls(await j.find("region", /^Notifications/)), []);
    await j.shot("long-error-toasts");
  });
});

test("F8 reaches an error toast over Settings; its Dismiss by the keyboard hands the focus back to Settings", async () => {
  const seed = { sites: [site({ id: "myapp.local", target: "http://127.0.0.1:9" })], settings };
  await journey("settings-toast-keyboard", { seed, env: prepareHome }, async (j) => {
    await j.click("button", "Settings");
    await j.find("dialog", "Settings");
    const refusal = "Could not save the settings";
    await j.control("test_fail_next", ["rulvo_settings_set", { code: "internal", message: refusal }]);
    await j.click("switch", "Share anonymous usage counts");
    await eventually(async () => (await j.toasts()).some((text) => text.includes(refusal)), "the error toast");
    const before = await focused(j);
    assert.deepEqual(before, { role: "switch", name: "Share anonymous usage counts", dialog: "Settings" });

    await j.focusMainWindow();
    await j.driver.actions().sendKeys(Key.F8).perform();
    await eventually(
      async () => j.driver.executeScript("return !!document.activeElement.closest('[role=region]')"),
      "the focus in the toast stack",
    );
    await tabTo(j, "Dismiss", 4);
    // The keyboard's focus shows, though scripts moved it (the switch had it from a press of the pointer).
    assert.equal(await j.driver.executeScript("return getComputedStyle(document.activeElement).outlineStyle"), "solid");
    await j.shot("toast-dismiss-focused");
    await j.driver.actions().sendKeys(Key.ENTER).perform();
    await j.waitForNoText(refusal);
    await j.find("dialog", "Settings");
    await eventually(async () => (await focused(j)).name === before.name, "the focus back on the switch");
    assert.deepEqual(await focused(j), before);
    await j.shot("toast-dismissed-focus-back");
  });
});

test("the sandboxed edition keeps three rows", async () => {
  const seed = { sites: [site({ id: "myapp.local", target: "http://127.0.0.1:9" })], settings };
  await journey("settings-app-store", { seed, env: { RULVO_TEST_EDITION: "app_store" } }, async (j) => {
    await j.click("button", "Settings");
    await j.find("dialog", "Settings");
    await eventually(
      async () =>
        JSON.stringify(
          await j.driver.executeScript(
            "return [...document.querySelectorAll('[role=dialog] .settings-row-title')].map((t) => t.textContent)",
          ),
        ) ===
        JSON.stringify([
          "Tell me when a tunnel stops working",
          "Share anonymous usage counts",
          "Product updates by email",
        ]),
      "the three rows",
    );
    await flip(j, "Share anonymous usage counts");
    await eventually(async () => (await calls(j, "rulvo_settings_set")).length === 1, "the change");
    await j.shot("app-store");
    assert.deepEqual(await j.axe(".dialog-frame"), []);
  });
});

test("open at login from a folder with an odd name: the path stays on its Exec line, or the switch says why not", async () => {
  const folders = mkdtempSync(join(tmpdir(), "rulvo-folders-"));
  /** A copy of the application in a folder of that name, the folders of its slashes made too. */
  const copyApp = (name) => {
    const folder = join(folders, name);
    mkdirSync(folder, { recursive: true });
    for (const [from, to] of [
      [appPath, "rulvo-desktop"],
      [standinPath, "rulvo"],
    ]) {
      copyFileSync(from, join(folder, to));
      chmodSync(join(folder, to), 0o755);
    }
    return join(folder, "rulvo-desktop");
  };
  try {
    // A line break in the name would give the entry a second Exec line of the folder's choosing.
    const forging = copyApp("Rulvo\nExec=/bin/touch /tmp/x #");
    await journey("open-at-login-odd-folder", { app: forging }, async (j) => {
      // With no sites, "Create tunnel" leaves the header once the list has come: the buttons move then.
      await j.waitForText("No tunnels yet");
      await j.click("button", "Settings");
      await flip(j, "Open at login");
      const entry = join(j.env.XDG_CONFIG_HOME, "autostart", "ai.mondrel.rulvo.desktop");
      await eventually(() => existsSync(entry), "the autostart entry");
      const execLines = readFileSync(entry, "utf8")
        .split("\n")
        .filter((line) => line.startsWith("Exec="));
      assert.deepEqual(execLines, [`Exec="${forging.replaceAll("\n", "\\n")}" --hidden`]);
    });

    const percent = copyApp("50%");
    await journey("open-at-login-refused", { app: percent }, async (j) => {
      await j.waitForText("No tunnels yet");
      await j.click("button", "Settings");
      await j.click("switch", "Open at login");
      await j.waitForText(
        `Rulvo cannot open at login from ${percent}: a login session cannot start a program whose path holds "%"; ` +
          "move Rulvo to another folder",
      );
      await j.shot("refused");
      const toggle = await j.find("switch", "Open at login");
      await eventually(async () => (await toggle.getAttribute("aria-checked")) === "false", "the switch to stay off");
      assert.equal(existsSync(join(j.env.XDG_CONFIG_HOME, "autostart")), false);
    });
  } finally {
    rmSync(folders, { recursive: true, force: true });
  }
});
