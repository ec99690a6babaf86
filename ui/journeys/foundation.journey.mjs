// The built front end, served from the application's embedded assets, in both windows, following the daemon link as
// the stand-in daemon stops and starts again.
import assert from "node:assert/strict";
import { test } from "node:test";

import { journey } from "./harness.mjs";

test("both pages load from the embedded assets and follow the daemon link", async () => {
  await journey("foundation", {}, async (j) => {
    // The main window: the application's own origin and the page's frame.
    assert.equal(await j.driver.getCurrentUrl(), "rulvo://localhost/");
    await j.find("button", "Create tunnel");
    await j.find("button", "API keys");
    const scripts = await j.driver.executeScript(
      "return [...document.scripts].map((s) => s.src).filter((src) => src !== '')",
    );
    assert.ok(scripts.length > 0 && scripts.every((src) => src.startsWith("rulvo://localhost/")), String(scripts));
    await j.waitForText("No tunnels yet");
    await j.shot("main-connected");

    // The popover's page lives in the second window.
    await j.page("/menubar");
    await j.waitForText("0 running");
    assert.deepEqual(await j.all("button", /Start Rulvo again/), []);

    // The daemon stops: both pages say so.
    await j.cli("daemon", "stop");
    await j.waitForText("not running");
    await j.find("button", /Start Rulvo again/);
    await j.page("/");
    await j.waitForText("Rulvo stopped running in the background, so your addresses are offline.");
    await j.find("button", "Start again");
    await j.shot("main-daemon-down");

    // It comes back: the banner goes without a reload.
    await j.startDaemon();
    await j.waitForNoText("Rulvo stopped running in the background", 20_000);
    await j.page("/menubar");
    await j.waitForText("0 running");
    await j.page("/");
    await j.shot("main-reconnected");
  });
});
