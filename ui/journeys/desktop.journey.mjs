// The application's desktop commands from a page of the real application, through the native message channel the
// front end uses: following a site's log while the stand-in daemon writes it, opening folders in the system's handler,
// and linking the command onto the PATH and removing it again.
import assert from "node:assert/strict";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";

import { appPath, eventually, journey } from "./harness.mjs";

// Lines of one follow among the "followed-log" payloads a page received.
const linesOf = (payloads, follow) => payloads.filter((p) => p.follow === follow).map((p) => p.line.message);

// How often the daemon has been asked for `method`.
async function callsOf(j, method) {
  return (await j.control("test_calls")).filter((c) => c.method === method).length;
}

async function follow(j, query) {
  const answer = await j.invoke("logs_follow", { query });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(typeof answer.value, "number");
  return answer.value;
}

// The system's default handler for folders is a script of the journey's own, which writes down what it was given.
function folderHandler(home) {
  const bin = join(home, "bin");
  mkdirSync(bin, { recursive: true });
  mkdirSync(join(home, "data/applications"));
  const script = join(bin, "record-open");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${join(home, "opened")}'\n`, { mode: 0o755 });
  writeFileSync(
    join(home, "data/applications/journey-folders.desktop"),
    `[Desktop Entry]\nType=Application\nName=Journey folders\nExec=${script} %u\nMimeType=inode/directory;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(home, "config/mimeapps.list"),
    "[Default Applications]\ninode/directory=journey-folders.desktop\n",
  );
  return {};
}

test("a page follows a site's log and opens folders only", async () => {
  await journey("desktop-follow", { env: folderHandler }, async (j) => {
    await j.waitForText("No tunnels yet");
    await j.control("rulvo_site_create", [{ kind: "local", name: "web", target: "3000" }]);
    await j.cli("site", "start", "web.local");
    await j.cli("site", "stop", "web.local");
    await j.waitForText("web.local");
    const newest = (await j.control("rulvo_logs", [{ source: "web.local" }])).slice(-2).map((l) => l.message);
    assert.equal(newest[1], "stopped");
    await j.record("followed-log");
    await j.page("/menubar");
    await j.record("followed-log");
    await j.page("/");

    // The newest two lines first, then what the daemon writes from now on, on both pages.
    const tail = await follow(j, { source: "web.local", tail: 2 });
    await j.cli("site", "start", "web.local");
    const seen = await eventually(async () => {
      const lines = linesOf(await j.events("followed-log"), tail);
      return lines.length >= 3 && lines;
    }, "three lines of the follow");
    assert.deepEqual(seen.slice(0, 2), newest);
    assert.match(seen[2], /^starting, target /);
    await j.shot("following-web-local");

    // Unfollowed: the daemon's subscription ends and later lines reach only the other follow.
    const other = await follow(j, { source: "web.local" });
    assert.deepEqual(await j.invoke("logs_unfollow", { follow: tail }), { ok: true, value: null });
    await eventually(async () => (await callsOf(j, "rulvo_unsubscribe_logs")) === 1, "the unsubscribe");
    const before = linesOf(await j.events("followed-log"), tail);
    await j.cli("site", "stop", "web.local");
    await eventually(
      async () => linesOf(await j.events("followed-log"), other).includes("stopped"),
      "the other follow",
    );
    assert.deepEqual(linesOf(await j.events("followed-log"), tail), before);

    // A reload of the main page ends the follow it made; the popover's page hears only of a follow made after it.
    await j.driver.navigate().refresh();
    await j.waitForText("web.local");
    await eventually(async () => (await callsOf(j, "rulvo_unsubscribe_logs")) === 2, "the reloaded page's unsubscribe");
    await j.record("followed-log");
    const afterReload = await follow(j, { source: "web.local" });
    await j.cli("site", "start", "web.local");
    await eventually(async () => linesOf(await j.events("followed-log"), afterReload).length > 0, "the new follow");
    await j.page("/menubar");
    const popover = await j.events("followed-log");
    assert.ok(linesOf(popover, afterReload).length > 0);
    assert.ok(linesOf(popover, tail).length >= 3);
    // The follow of the page before the reload heard the stop, and nothing of the start after it.
    assert.ok(linesOf(popover, other).includes("stopped"));
    assert.ok(!linesOf(popover, other).some((m) => m.startsWith("starting")), String(linesOf(popover, other)));

    // The daemon cuts the application's connection: its follows end, and a follow made after reconnecting relays.
    await j.page("/");
    assert.equal(await j.control("test_drop", ["desktop"]), 1);
    const reconnected = await eventually(async () => {
      const again = await j.invoke("logs_follow", { query: { source: "web.local" } });
      return again.ok && again.value;
    }, "a follow on the new connection");
    assert.ok(reconnected > afterReload);
    const cut = linesOf(await j.events("followed-log"), afterReload);
    await j.cli("site", "stop", "web.local");
    await eventually(async () => linesOf(await j.events("followed-log"), reconnected).includes("stopped"), "lines");
    assert.deepEqual(linesOf(await j.events("followed-log"), afterReload), cut);

    // Folders open in the system's handler; a file is refused before anything is handed over.
    const folder = join(j.home, "a folder");
    const file = join(j.home, "notes.txt");
    mkdirSync(folder);
    writeFileSync(file, "x");
    assert.deepEqual(await j.invoke("open_folder", { path: file }), {
      ok: false,
      error: { code: "internal", message: `${file} is not a folder` },
    });
    assert.deepEqual(await j.invoke("open_folder", { path: folder }), { ok: true, value: null });
    const opened = await eventually(
      () => existsSync(join(j.home, "opened")) && readFileSync(join(j.home, "opened"), "utf8"),
      "the folder handler",
    );
    assert.equal(decodeURIComponent(opened.trim()).replace(/^file:\/\//, ""), folder);
    await j.shot("after-open-folder");
  });
});

test("the command link is made and removed in a folder the journey chose", async () => {
  const linkFolder = (home) => join(home, "usr-local-bin");
  await journey("desktop-cli", { env: (home) => ({ RULVO_TEST_LINK_DIR: linkFolder(home) }) }, async (j) => {
    const folder = linkFolder(j.home);
    const link = join(folder, "rulvo");
    const bundled = join(dirname(realpathSync(appPath)), "rulvo");
    const notInstalled = { state: "not_installed", link, target: null };
    assert.deepEqual(await j.invoke("cli_status"), { ok: true, value: notInstalled });

    // The former application's link beside our executable goes in the same step; the folder is made first.
    mkdirSync(folder);
    const former = join(folder, "tunnel");
    symlinkSync(join(dirname(bundled), "tunnel"), former);
    const installed = { state: "installed", link, target: bundled };
    assert.deepEqual(await j.invoke("cli_install"), { ok: true, value: installed });
    assert.equal(readlinkSync(link), bundled);
    assert.throws(() => lstatSync(former));
    assert.deepEqual(await j.invoke("cli_status"), { ok: true, value: installed });

    // Removed, and removing again changes nothing.
    assert.deepEqual(await j.invoke("cli_uninstall"), { ok: true, value: notInstalled });
    assert.throws(() => lstatSync(link));
    assert.deepEqual(await j.invoke("cli_uninstall"), { ok: true, value: notInstalled });

    // Another program's file is never removed, but installing replaces it.
    writeFileSync(link, "#!/bin/sh\n");
    const other = { state: "other_binary", link, target: null };
    assert.deepEqual(await j.invoke("cli_uninstall"), { ok: true, value: other });
    assert.equal(readFileSync(link, "utf8"), "#!/bin/sh\n");
    assert.deepEqual(await j.invoke("cli_install"), { ok: true, value: installed });
    assert.deepEqual(await j.invoke("cli_uninstall"), { ok: true, value: notInstalled });

    // A folder in the link's place is not written into: the step fails with its own words.
    mkdirSync(link);
    const refused = await j.invoke("cli_install");
    assert.equal(refused.ok, false, JSON.stringify(refused));
    assert.equal(refused.error.code, "internal");
    assert.match(refused.error.message, /^could not install rulvo on PATH: .+/);
    assert.ok(lstatSync(link).isDirectory());
    assert.deepEqual(await j.invoke("cli_status"), { ok: true, value: { state: "other_binary", link, target: null } });
  });
});
