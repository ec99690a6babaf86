// Updates in the real application. A feed of the journey's own on loopback HTTPS (its own certificate authority and
// signing key, the archive made by scripts/release) offers a newer release; the status item's menu offers it, the
// install downloads it with progress events into the page, puts it into a copy of the application's folder (whose
// script of the user's own stays as it was) and restarts into it. The next release is a small program standing in
// for it that writes down its version, its process id and how it was started, so the journey sees the restart ran the
// new files in place of the old process. A tampered archive is refused and the running version stays as it was.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { alive, appPath, eventually, journey, standinPath } from "./harness.mjs";
import { settingsWithCloudflared, site } from "./sites.mjs";

const run = promisify(execFile);
// Without automatic updates the page starts no download of its own beside the one a journey makes.
const manualUpdates = { settings: settingsWithCloudflared };
const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const next = "0.4.0";
const updateItem = `Update to ${next}\u2026`;

/**
 * A program in place of the application's executable: it writes down who it is, how it was started and what it found
 * open.
 */
function standInRelease(version, report) {
  return `#!/bin/sh
ls -l /proc/$$/fd > "${report}.fds"
{ echo "${version}"; echo "$$"; echo "$0"; for arg in "$@"; do echo "$arg"; done; } > "${report}.part"
mv "${report}.part" "${report}"
`;
}

/**
 * Everything the feed needs: a certificate authority and the server's certificate for 127.0.0.1, a minisign key pair,
 * a copy of the application's folder to update, and the release archive of the next version made by scripts/release.
 * `tampered` serves another archive under the genuine one's signature; `holdAt` holds the archive's body after that
 * many bytes until `release()` is called.
 */
async function startFeed({ tampered = false, holdAt } = {}) {
  const work = mkdtempSync(join(tmpdir(), "rulvo-feed-"));
  const at = (...parts) => join(work, ...parts);
  const sh = (command, args, options = {}) => run(command, args, { cwd: work, timeout: 30_000, ...options });

  const ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  await sh(
    "openssl",
    `req -x509 ${ec} -keyout ca.key -out ca.pem -days 1 -subj /CN=rulvo-journey-ca`
      .split(" ")
      .concat(["-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"]),
  );
  await sh("openssl", `req ${ec} -keyout server.key -out server.csr -subj /CN=127.0.0.1`.split(" "));
  writeFileSync(at("server.ext"), "subjectAltName=IP:127.0.0.1\n");
  const sign = "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1";
  await sh("openssl", `${sign} -extfile server.ext`.split(" "));
  await sh("minisign", ["-G", "-W", "-p", "key.pub", "-s", "key.sec"]);

  // The application to update: the built executable and the stand-in daemon beside it, as a release lays them out,
  // in a folder it shares with a script of the user's own that no update may touch.
  const appDir = at("Rulvo");
  mkdirSync(appDir);
  for (const [from, name] of [
    [appPath, "rulvo-desktop"],
    [standinPath, "rulvo"],
  ]) {
    copyFileSync(from, join(appDir, name));
    chmodSync(join(appDir, name), 0o755);
  }
  writeFileSync(join(appDir, "my-script.sh"), "#!/bin/sh\necho mine\n", { mode: 0o750 });
  const installed = () =>
    Object.fromEntries(readdirSync(appDir).map((name) => [name, readFileSync(join(appDir, name))]));
  const before = installed();

  const requests = [];
  let archive;
  let manifest;
  let released;
  const gate = new Promise((done) => (released = done));
  const server = createServer(
    { key: readFileSync(at("server.key")), cert: readFileSync(at("server.pem")) },
    (req, res) => {
      requests.push(req.url);
      if (req.url === "/rulvo/latest.json") {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(manifest);
      } else if (req.url === "/rulvo/next.tar.gz") {
        res.writeHead(200, { "content-type": "application/octet-stream", "content-length": archive.length });
        if (holdAt === undefined) return res.end(archive);
        res.write(archive.subarray(0, holdAt));
        gate.then(() => res.end(archive.subarray(holdAt)));
      } else {
        res.writeHead(404);
        res.end();
      }
    },
  );
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const origin = `https://127.0.0.1:${server.address().port}`;

  // The next release, built and signed by the release script from a build folder holding the stand-in.
  const report = at("started.txt");
  for (const folder of ["next/desktop", "next/standin", "out"]) mkdirSync(at(folder), { recursive: true });
  writeFileSync(at("next/desktop/rulvo-desktop"), standInRelease(next, report), { mode: 0o755 });
  copyFileSync(standinPath, at("next/standin/rulvo"));
  const url = `${origin}/rulvo/next.tar.gz`;
  const made = await sh(join(repo, "scripts/release"), [next, at("next"), at("key.sec"), url, "Faster tunnels."], {
    cwd: at("out"),
  });
  manifest = made.stdout;
  const genuine = readFileSync(
    at("out", `rulvo-${next}-linux-${process.arch === "arm64" ? "aarch64" : "x86_64"}.tar.gz`),
  );
  archive = genuine;
  if (tampered) {
    // Someone else's program under the genuine archive's signature.
    mkdirSync(at("tampered"));
    writeFileSync(at("tampered/rulvo-desktop"), standInRelease("9.9.9", report), { mode: 0o755 });
    copyFileSync(standinPath, at("tampered/rulvo"));
    await sh("tar", ["-C", at("tampered"), "-czf", at("tampered.tar.gz"), "."]);
    archive = readFileSync(at("tampered.tar.gz"));
  }

  return {
    appDir,
    app: join(appDir, "rulvo-desktop"),
    report,
    requests,
    before,
    installed,
    archive,
    release: () => released(),
    env: {
      RULVO_TEST_UPDATE_FEED: `${origin}/rulvo/latest.json`,
      RULVO_TEST_UPDATE_PUBKEY: readFileSync(at("key.pub")).toString("base64"),
      RULVO_TEST_UPDATE_CA: at("ca.pem"),
    },
    // Whatever the install left beside the application's folder besides the folder itself.
    leftovers: () => readdirSync(work).filter((name) => name.startsWith(".Rulvo")),
    stop: () => {
      server.closeAllConnections();
      server.close();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

/**
 * Has the page keep every update event the native side hands it, and the answer of the install the page itself starts
 * on "update-requested".
 */
async function followUpdates(j) {
  const listened = await j.driver.executeAsyncScript(`
    const done = arguments[0];
    window.__journey = { events: [], install: null };
    const ipc = window.__RULVO_IPC__;
    const dispatch = ipc.dispatch.bind(ipc);
    ipc.dispatch = (message) => {
      window.__journey.events.push(message);
      dispatch(message);
    };
    const rulvo = window.webkit.messageHandlers.rulvo;
    const post = rulvo.postMessage.bind(rulvo);
    rulvo.postMessage = (message) => {
      const answer = post(message);
      if (message.cmd === "update_install") answer.then((value) => (window.__journey.install = value));
      return answer;
    };
    Promise.all(["update-progress", "update-requested"].map((event, i) =>
      rulvo.postMessage({ cmd: "plugin:event|listen", args: { event, handler: 900000 + i } }))).then(done);
  `);
  assert.ok(
    listened.every((answer) => answer.ok),
    JSON.stringify(listened),
  );
}

const seen = (j) => j.driver.executeScript("return window.__journey");
const progress = (events) => events.filter((e) => e.event === "update-progress").map((e) => e.payload);

/** Progress as the page got it: the announced size each time, growing by at least 256 KiB unless it reached it. */
function assertProgress(events, size) {
  assert.ok(events.length >= 2, JSON.stringify(events));
  let last = 0;
  for (const { downloaded, total } of events) {
    assert.equal(total, size);
    assert.ok(downloaded <= size, `${downloaded} of ${size}`);
    assert.ok(downloaded - last >= 262_144 || downloaded === size, `${downloaded} after ${last}`);
    last = downloaded;
  }
}

/**
 * The restart ran the release's files in place of the running process, and the folder holds the release whole with
 * nothing of the swap left beside it; the daemon was asked to stop on the way, and the archive was fetched once.
 */
async function expectRestartedInto(j, feed, pid) {
  const report = await eventually(
    () => existsSync(feed.report) && readFileSync(feed.report, "utf8").split("\n"),
    "the new version to start",
    20_000,
  );
  const [version, startedPid, program, ...args] = report;
  assert.equal(version, next);
  assert.equal(Number(startedPid), pid, "the restart replaced the running process");
  assert.equal(program, feed.app);
  assert.ok(args.includes("--automation"), JSON.stringify(args));

  // Nothing the old process had open reaches the new one: the standard streams, the program the shell reads and the
  // shell's own redirection are all there is.
  const open = readFileSync(`${feed.report}.fds`, "utf8")
    .split("\n")
    .filter((line) => line.includes(" -> "))
    .map((line) => line.slice(line.indexOf(" -> ") + 4));
  const allowed = new Set(["/dev/null", join(j.shots, "app.log"), feed.app, `${feed.report}.fds`]);
  assert.deepEqual(
    open.filter((target) => !allowed.has(target)),
    [],
    open.join("\n"),
  );

  const now = feed.installed();
  assert.deepEqual(Object.keys(now).sort(), ["my-script.sh", "rulvo", "rulvo-desktop"]);
  assert.equal(now["rulvo-desktop"].toString(), standInRelease(next, feed.report));
  assert.deepEqual(now.rulvo, feed.before.rulvo);
  assert.deepEqual(now["my-script.sh"], feed.before["my-script.sh"]);
  assert.deepEqual(feed.leftovers(), []);
  // The page checks the feed on its own as well, so only the archive is counted.
  assert.deepEqual(
    feed.requests.filter((path) => path !== "/rulvo/latest.json"),
    ["/rulvo/next.tar.gz"],
  );
  await eventually(
    () =>
      j.cli("sites").then(
        () => false,
        () => true,
      ),
    "the daemon to have stopped",
  );
}

const menuLabels = async (j) => (await j.trayMenu()).map((row) => row.shown);

test("a newer release is offered in the menu, downloaded with progress, installed and restarted into", async () => {
  // The body stops after 600 KiB until the page has shown the progress so far.
  const feed = await startFeed({ holdAt: 600 * 1024 });
  try {
    await journey("updates", { app: feed.app, env: feed.env, tray: true, seed: manualUpdates }, async (j) => {
      assert.ok(feed.archive.length > 600 * 1024, "the archive is large enough to show progress");
      const [pid, ...others] = j.appPids();
      assert.deepEqual(others, []);
      await followUpdates(j);
      // The main page checks the feed as it first shows, so the menu may offer the release before this check does.
      await eventually(async () => (await menuLabels(j)).includes("Open Rulvo"), "the status item's menu");

      const checked = await j.invoke("update_check");
      assert.deepEqual(checked, { ok: true, value: { version: next, notes: "Faster tunnels.", downloaded: false } });
      await eventually(async () => (await menuLabels(j))[0] === updateItem, `"${updateItem}" in the menu`);
      await j.shot("update-found");

      await j.trayChoose(updateItem);
      await eventually(async () => progress((await seen(j)).events).length >= 2, "progress in the page");
      const held = await seen(j);
      assert.deepEqual(held.events[0], { event: "update-requested", payload: { version: next } });
      assertProgress(progress(held.events), feed.archive.length);
      assert.ok(progress(held.events).every((p) => p.downloaded <= 600 * 1024));
      await j.shot("downloading");

      feed.release();
      await expectRestartedInto(j, feed, pid);
    });
  } finally {
    feed.stop();
  }
});

test("a tampered archive is refused and the running version stays", async () => {
  const feed = await startFeed({ tampered: true });
  try {
    await journey("updates-tampered", { app: feed.app, env: feed.env, tray: true, seed: manualUpdates }, async (j) => {
      const [pid] = j.appPids();
      await followUpdates(j);
      const checked = await j.invoke("update_check");
      assert.equal(checked.value?.version, next, JSON.stringify(checked));
      await eventually(async () => (await menuLabels(j))[0] === updateItem, `"${updateItem}" in the menu`);

      const refused = {
        ok: false,
        error: { code: "network", message: "The update could not be downloaded: The signature verification failed" },
      };
      // In the background: nothing is kept, the menu goes on offering the found version.
      assert.deepEqual(await j.invoke("update_download"), refused);
      assert.equal((await menuLabels(j))[0], updateItem);

      // From the menu: the page's install downloads it with progress and is refused before anything is stopped.
      await j.trayChoose(updateItem);
      const outcome = await eventually(async () => {
        const now = await seen(j);
        return now.install ? now : undefined;
      }, "the install's answer");
      assert.deepEqual(outcome.install, refused);
      assertProgress(progress(outcome.events), feed.archive.length);
      assert.equal(progress(outcome.events).at(-1).downloaded, feed.archive.length);
      await j.shot("refused");

      // The old version keeps running, answering as before, with its files and its daemon untouched.
      assert.deepEqual(j.appPids(), [pid]);
      assert.equal((await j.invoke("app_edition")).ok, true);
      assert.equal((await menuLabels(j))[0], updateItem);
      assert.deepEqual(feed.installed(), feed.before);
      assert.deepEqual(feed.leftovers(), []);
      assert.equal(existsSync(feed.report), false);
      const calls = (await j.control("test_calls")).map((call) => call.method);
      assert.ok(!calls.includes("rulvo_shutdown"), JSON.stringify(calls));
    });
  } finally {
    feed.stop();
  }
});

test("a release downloaded in the background installs from Restart to Update", async () => {
  const feed = await startFeed();
  try {
    await journey("updates-restart", { app: feed.app, env: feed.env, tray: true }, async (j) => {
      const [pid] = j.appPids();
      await followUpdates(j);
      assert.equal((await j.invoke("update_check")).value?.version, next);
      const downloaded = await j.invoke("update_download");
      assert.deepEqual(downloaded, { ok: true, value: { version: next, notes: "Faster tunnels.", downloaded: true } });
      const restartItem = `Restart to Update (${next})`;
      await eventually(async () => (await menuLabels(j))[0] === restartItem, `"${restartItem}" in the menu`);
      assert.deepEqual((await seen(j)).events, [], "a background download reports no progress");
      await j.shot("downloaded");

      await j.trayChoose(restartItem);
      await expectRestartedInto(j, feed, pid);
    });
  } finally {
    feed.stop();
  }
});

test("a release downloaded in the background installs when the session ends the application", async () => {
  const feed = await startFeed();
  try {
    await journey("updates-session-end", { app: feed.app, env: feed.env }, async (j) => {
      const [pid] = j.appPids();
      assert.equal((await j.invoke("update_check")).value?.version, next);
      assert.equal((await j.invoke("update_download")).value?.downloaded, true);
      assert.deepEqual(feed.installed(), feed.before, "nothing is installed before the application ends");
      await j.shot("downloaded");

      // What a desktop session sends as it ends: the application leaves through its own exit.
      process.kill(pid, "SIGTERM");
      await eventually(() => !alive(pid), "the application to exit", 20_000);
      const now = feed.installed();
      assert.deepEqual(Object.keys(now).sort(), ["my-script.sh", "rulvo", "rulvo-desktop"]);
      assert.deepEqual(now["my-script.sh"], feed.before["my-script.sh"]);
      assert.equal(now["rulvo-desktop"].toString(), standInRelease(next, feed.report));
      assert.deepEqual(feed.leftovers(), []);
      assert.equal(existsSync(feed.report), false, "nothing restarted");
      // The daemon was left to the session: it still answers.
      await j.cli("sites");
      const calls = (await j.control("test_calls")).map((call) => call.method);
      assert.ok(!calls.includes("rulvo_shutdown"), JSON.stringify(calls));
    });
  } finally {
    feed.stop();
  }
});

/** Waits for the main page's update banner to read `text` (a RegExp); answers the banner. */
async function banner(j, text, timeout = 20_000) {
  return eventually(
    async () => {
      const found = (await j.all("status", "Rulvo update"))[0];
      return found && text.test(await j.textOf(found)) && found;
    },
    `the update banner to read ${text}`,
    timeout,
  );
}

const oneSite = { sites: [site({ id: "myapp.local", target: "http://127.0.0.1:9" })] };

test("the main window offers the release once, and Later keeps it hidden after a reload", async () => {
  const feed = await startFeed();
  try {
    await journey("update-offer", { app: feed.app, env: feed.env, seed: oneSite }, async (j) => {
      await banner(j, /^Rulvo 0\.4\.0 is available/);
      assert.deepEqual(
        await j.textOf(await j.find("status", "Rulvo update")).then((t) => t.split("\n").filter(Boolean)),
        ["Rulvo 0.4.0 is available", "What's new", "Later", "Update"],
      );
      const notified = await j.driver.executeScript("return localStorage.getItem('rulvo.update-notified')");
      assert.equal(notified, '{"version":"0.4.0"}');
      await j.shot("offered");
      assert.deepEqual(await j.axe('[aria-label="Rulvo update"]'), []);

      await j.click("button", "What's new");
      await j.find("dialog", "What's new in Rulvo 0.4.0");
      await j.waitForText("Faster tunnels.");
      await j.shot("whats-new");
      await j.click("button", "Close");

      await j.click("button", "Later");
      await j.gone("status", "Rulvo update");
      await j.driver.navigate().refresh();
      await j.find("banner");
      // The page checked again after the reload and still keeps the version put off.
      await eventually(async () => feed.requests.filter((r) => r === "/rulvo/latest.json").length >= 2, "a check");
      await new Promise((done) => setTimeout(done, 500));
      assert.deepEqual(await j.all("status", "Rulvo update"), []);
      await j.shot("later-after-reload");
    });
  } finally {
    feed.stop();
  }
});

test("Update in the banner shows the download's progress and restarts into the release", async () => {
  const feed = await startFeed({ holdAt: 600 * 1024 });
  try {
    await journey("update-offer-install", { app: feed.app, env: feed.env, seed: oneSite }, async (j) => {
      const [pid] = j.appPids();
      await banner(j, /is available/);
      await j.click("button", "Update");
      await banner(j, /^Downloading… \d+%/);
      await j.find("progressbar", "Downloading Rulvo 0.4.0");
      await j.shot("downloading");
      assert.deepEqual(await j.axe('[aria-label="Rulvo update"]'), []);
      feed.release();
      await expectRestartedInto(j, feed, pid);
    });
  } finally {
    feed.stop();
  }
});

test("with automatic updates the release downloads in the background and Restart to update installs it", async () => {
  const feed = await startFeed();
  try {
    const seed = { ...oneSite, settings: { ...settingsWithCloudflared, auto_install_updates: true } };
    await journey("update-offer-restart", { app: feed.app, env: feed.env, seed }, async (j) => {
      const [pid] = j.appPids();
      await banner(j, /^Rulvo 0\.4\.0 is ready\. It installs when you quit\./);
      await j.shot("ready");
      assert.deepEqual(await j.axe('[aria-label="Rulvo update"]'), []);
      await j.click("button", "Restart to update");
      await expectRestartedInto(j, feed, pid);
    });
  } finally {
    feed.stop();
  }
});
