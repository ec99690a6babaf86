// The main window's banners about the daemon link, the network and cloudflared, driven by the stand-in daemon.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, journey, serveApp } from "./harness.mjs";
import { mixedSites, settingsWithCloudflared } from "./sites.mjs";

const downText = "Rulvo stopped running in the background, so your addresses are offline.";
const offlineText = "You are offline. Public addresses come back when you reconnect.";
const missingText = "cloudflared is missing, so quick tunnels and custom domains cannot start.";

test("the daemon stops: a banner says so, and Start again starts the bundled daemon", async () => {
  const app = await serveApp();
  try {
    await journey(
      "banner-daemon-down",
      { seed: { sites: mixedSites(app.target), settings: settingsWithCloudflared } },
      async (j) => {
        await j.find("switch", "myapp.local on");
        await j.cli("daemon", "stop");
        await j.waitForText(downText);
        await j.find("button", "Show log");
        await j.shot("daemon-down");

        // The application starts the daemon beside it itself; the banner goes and the sites come back.
        await j.click("button", "Start again");
        await j.waitForNoText(downText, 20_000);
        // The banner may go as the start is asked for; the daemon answers a moment later.
        const sites = await eventually(() => j.cli("sites"), "the started daemon to answer", 20_000);
        assert.match(sites, /myapp\.local/);
        await j.find("switch", "myapp.local on");
        assert.deepEqual(await j.all("alert"), []);
        await j.shot("started-again");
      },
    );
  } finally {
    await app.close();
  }
});

test("the daemon says it is offline, then online again", async () => {
  await journey("banner-offline", { seed: { settings: settingsWithCloudflared } }, async (j) => {
    await j.waitForText("No tunnels yet");
    await j.control("test_push_event", [{ type: "online", data: { online: false } }]);
    await j.waitForText(offlineText);
    assert.equal((await j.all("alert")).length, 1);
    await j.shot("offline");
    await j.control("test_push_event", [{ type: "online", data: { online: true } }]);
    await j.waitForNoText(offlineText);
    await j.shot("online");
  });
});

test("cloudflared is missing: the banner offers the download and shows its progress", async () => {
  await journey("banner-cloudflared", {}, async (j) => {
    await j.waitForText(missingText);
    await j.find("button", "Download");
    await j.shot("missing");

    // Progress the daemon reports replaces the offer with a bar at that percentage.
    await j.control("test_push_event", [
      { type: "download_progress", data: { downloaded: 19_000_000, total: 38_000_000 } },
    ]);
    await j.waitForText("Downloading cloudflared · 50%");
    const bar = await j.find("progressbar", "Downloading cloudflared");
    assert.equal(await bar.getAttribute("aria-valuenow"), "50");
    assert.deepEqual(await j.all("button", "Download"), []);
    await j.shot("progress-pushed");
    // The daemon's word that cloudflared is still missing ends the progress.
    await j.control("test_push_event", [
      { type: "cloudflared_changed", data: { source: "missing", below_minimum: false } },
    ]);
    await j.waitForText(missingText);

    // The real download: the button, the daemon's progress steps, then the banner goes and a toast says it is ready.
    const watch = await j.watchText();
    await j.click("button", "Download");
    await j.waitForText("cloudflared 2025.4.0 is ready", 15_000);
    await j.waitForNoText(missingText);
    const seen = (await watch.seen()).join("\n");
    assert.match(seen, /Downloading cloudflared · \d+%/);
    assert.deepEqual(await j.all("alert"), []);
    await j.shot("installed");
    assert.equal((await j.control("rulvo_cloudflared_info")).source, "managed");
  });
});

/** The one banner's height, once it shows `text`. */
async function bannerHeight(j, text) {
  await j.waitForText(text);
  const [banner] = await j.all("alert");
  return j.driver.executeScript("return arguments[0].getBoundingClientRect().height", banner);
}

test("banners with and without buttons share one height, so the list does not jump", async () => {
  await journey("banner-heights", {}, async (j) => {
    const heights = {};
    heights.missing = await bannerHeight(j, missingText);
    await j.control("test_push_event", [{ type: "online", data: { online: false } }]);
    heights.offline = await bannerHeight(j, offlineText);
    await j.shot("offline");
    await j.control("test_push_event", [{ type: "online", data: { online: true } }]);
    await j.control("test_push_event", [
      { type: "download_progress", data: { downloaded: 19_000_000, total: 38_000_000 } },
    ]);
    heights.progress = await bannerHeight(j, "Downloading cloudflared · 50%");
    await j.cli("daemon", "stop");
    heights.down = await bannerHeight(j, downText);
    await j.shot("daemon-down");
    assert.ok(heights.missing > 0);
    for (const [banner, height] of Object.entries(heights)) assert.equal(height, heights.missing, banner);
  });
});
