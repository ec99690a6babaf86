// The popover, shown from the status item in a tray host: the running count, the sites in their groups, and the
// routes it opens in the main window.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, journey, serveApp } from "./harness.mjs";
import { mixedSites, settingsWithCloudflared } from "./sites.mjs";

/** Starts noting, in the main page, every route the page is sent to. */
async function noteRoutes(j) {
  await j.page("/");
  await j.driver.executeScript(`
    window.__journeyRoutes = [];
    const push = history.pushState.bind(history);
    history.pushState = (state, title, url) => {
      window.__journeyRoutes.push(String(url));
      return push(state, title, url);
    };
  `);
}

async function routes(j) {
  await j.page("/");
  return j.driver.executeScript("return window.__journeyRoutes");
}

test("the popover lists the sites and opens what needs room in the main window", async () => {
  const app = await serveApp();
  try {
    // Started as at login: only the status item shows.
    await journey(
      "menubar",
      { seed: { sites: mixedSites(app.target), settings: settingsWithCloudflared }, args: ["--hidden"] },
      async (j) => {
        assert.equal(await j.shown("/"), false);
        await noteRoutes(j);

        await j.showPopover();
        await j.waitForText("3 running");
        const groups = await j.driver.executeScript(
          "return [...document.querySelectorAll('h2')].map((h) => h.textContent)",
        );
        assert.deepEqual(groups, ["Local", "Quick tunnels", "Acme", "Beta Studio"]);
        for (const name of ["myapp.local", "blog.local", "amber-brisk-cedar-delta.trycloudflare.com", "shop.acme.dev"])
          await j.find("switch", `${name} on`);
        // A site with a problem says what it is; the others show their port.
        await j.waitForText("The tunnel's credentials were revoked");
        assert.match(await j.text(), new RegExp(`myapp\\.local\\n→ :${app.port}`));
        // The window is as tall as its page.
        const [inner, page] = await j.driver.executeScript(
          "return [innerHeight, Math.ceil(document.querySelector('.menubar-page').getBoundingClientRect().height)]",
        );
        assert.equal(inner, page);
        await j.shot("popover");

        // The popover's switch acts on the daemon and the count follows.
        await j.click("switch", "blog.local on");
        await j.waitForText("4 running");
        await j.shot("started-from-popover");

        // A site's details open in the main window, as a dialog route.
        await j.click("button", "More for shop.acme.dev");
        await j.click("menuitem", "Show details");
        await eventually(() => j.shown("/"), "the main window to show");
        assert.deepEqual(await routes(j), ["/?dialog=detail&id=shop.acme.dev"]);
        await j.find("switch", "shop.acme.dev on");
        await j.shot("main-window");

        // "Create tunnel…" from the popover opens the create route.
        await j.showPopover();
        await j.click("button", /^Create tunnel…/);
        await eventually(async () => (await routes(j)).length === 2, "the second route");
        assert.deepEqual((await routes(j))[1], "/?dialog=create");
      },
    );
  } finally {
    await app.close();
  }
});
