// The popover, shown from the status item in a tray host: the running count, the sites in their groups, and the
// routes it opens in the main window.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { Key } from "selenium-webdriver";

import { eventually, journey, serveApp } from "./harness.mjs";
import { mixedSites, settingsWithCloudflared, site } from "./sites.mjs";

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
        await j.find("dialog", /^shop\.acme\.dev/);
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

/** The window's height and its panel's, as the page has them now. */
const heightsScript = `
  return { window: innerHeight, panel: Math.ceil(document.querySelector(".menubar-page").getBoundingClientRect().height) };
`;

/**
 * Why the user could not use `element`, or null: it lies outside the window, or something else is drawn over its
 * middle.
 */
async function unreachable(j, element) {
  return j.driver.executeScript(
    `const element = arguments[0];
     const box = element.getBoundingClientRect();
     if (box.top < 0 || box.left < 0 || box.bottom > innerHeight || box.right > innerWidth)
       return "outside the window: " + JSON.stringify(box) + " in " + innerWidth + "x" + innerHeight;
     const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
     return element.contains(hit) ? null : "covered by " + (hit ? hit.outerHTML.slice(0, 120) : "nothing");`,
    element,
  );
}

const menuEntries = [/^Create tunnel…/, /^Open window/, /^Settings…/, /^Quit/];

async function assertMenuReachable(j) {
  for (const entry of menuEntries)
    assert.equal(await unreachable(j, await j.find("button", entry)), null, String(entry));
}

/**
 * Opens the row menu of `name` and checks it as the user sees it: every entry inside the window and not covered, no
 * scrollbar, the running count left uncovered.
 */
async function checkRowMenu(j, name, step) {
  await j.click("button", `More for ${name}`);
  const items = await eventually(async () => {
    const found = await j.all("menuitem");
    return found.length === 5 ? found : undefined;
  }, `the five entries of the menu of ${name}`);
  for (const item of items) assert.equal(await unreachable(j, item), null, await j.textOf(item));
  const menu = await j.find("menu");
  const [scrolls, overCount] = await j.driver.executeScript(
    `const menu = arguments[0].getBoundingClientRect();
     const count = document.querySelector(".menubar-count").getBoundingClientRect();
     const apart = menu.right <= count.left || count.right <= menu.left || menu.bottom <= count.top || count.bottom <= menu.top;
     return [arguments[0].scrollHeight > arguments[0].clientHeight, !apart];`,
    menu,
  );
  assert.equal(scrolls, false, `the menu of ${name} scrolls`);
  assert.equal(overCount, false, `the menu of ${name} covers the running count`);
  await j.shot(step);
  await j.driver.actions().sendKeys(Key.ESCAPE).perform();
  await j.gone("menu");
}

test("the popover's first opening shows it at its content's height from the first frame", async () => {
  const app = await serveApp();
  try {
    const one = [
      site({ id: "myapp.local", urls: ["https://myapp.local"], status: "running", enabled: true, target: app.target }),
    ];
    await journey(
      "menubar-first-open",
      { seed: { sites: one, settings: settingsWithCloudflared }, args: ["--hidden"] },
      async (j) => {
        // The hidden page has its sites; it notes its window's height as it becomes visible and on its first frame.
        await j.page("/menubar");
        assert.equal(await j.shown("/menubar"), false);
        await j.waitForText("1 running");
        await j.driver.executeScript(`
          const measure = () => { ${heightsScript} };
          window.__journeyFirstShown = null;
          document.addEventListener("visibilitychange", () => {
            if (document.visibilityState !== "visible" || window.__journeyFirstShown) return;
            window.__journeyFirstShown = measure();
            requestAnimationFrame(() => { window.__journeyFirstFrame = measure(); });
          });
        `);

        await j.showPopover();
        // The page may hear of its showing a moment after it reads as visible.
        const [shown, frame] = await eventually(async () => {
          const both = await j.driver.executeScript("return [window.__journeyFirstShown, window.__journeyFirstFrame]");
          return both.every(Boolean) ? both : undefined;
        }, "the page's first shown frame");
        assert.ok(shown.panel > 200, `a panel of ${shown.panel} px`);
        assert.equal(shown.window, shown.panel, "the window's height as it became visible");
        assert.equal(frame.window, frame.panel, "the window's height on its first frame");
        await j.shot("first-open");

        // The only row's menu fits in this short popover.
        await checkRowMenu(j, "myapp.local", "row-menu-short");
      },
    );
  } finally {
    await app.close();
  }
});

test("on a short screen the popover's site area scrolls sooner and its menu stays on screen", async () => {
  const app = await serveApp();
  try {
    await journey(
      "menubar-short-screen",
      {
        screen: "1280x400",
        seed: { sites: mixedSites(app.target), settings: settingsWithCloudflared },
        args: ["--hidden"],
      },
      async (j) => {
        await j.showPopover();
        await j.waitForText("3 running");
        const fits = () =>
          j.driver.executeScript(`
            const area = document.querySelector(".menubar-sites");
            return {
              bottom: screenY + outerHeight,
              screen: screen.availHeight,
              fitted: innerHeight === Math.ceil(document.querySelector(".menubar-page").getBoundingClientRect().height),
              scrolls: area.scrollHeight > area.clientHeight,
            };`);
        const seen = await eventually(async () => {
          const now = await fits();
          return now.fitted && now.bottom <= now.screen ? now : undefined;
        }, "the popover to fit on the screen");
        assert.ok(seen.scrolls, "the site area scrolls");
        await assertMenuReachable(j);
        await j.shot("short-screen");

        // A sticky toast takes its room from the site area too.
        await j.control("test_fail_next", ["rulvo_site_start", { code: "internal", message: "The start failed" }]);
        await j.click("switch", "blog.local on");
        await j.waitForText("The start failed");
        await eventually(async () => {
          const now = await fits();
          return now.fitted && now.bottom <= now.screen;
        }, "the popover with its toast to fit on the screen");
        await assertMenuReachable(j);
        assert.equal(await unreachable(j, await j.find("button", "Dismiss")), null);
        await j.shot("short-screen-toast");
      },
    );
  } finally {
    await app.close();
  }
});

/** The application's log file in the journey's home, as the lines a crash leaves in it. */
function logLines(j) {
  const folder = join(j.home, "state");
  for (const identifier of readdirSync(folder)) {
    const file = join(folder, identifier, "Rulvo.log");
    try {
      return readFileSync(file, "utf8").split("\n");
    } catch {
      // not this folder
    }
  }
  return [];
}

test("toasts and row menus in the popover leave its menu usable; an error toast's line survives a kill", async () => {
  const app = await serveApp();
  try {
    await journey(
      "menubar-toasts",
      { seed: { sites: mixedSites(app.target), settings: settingsWithCloudflared }, args: ["--hidden"] },
      async (j) => {
        await j.showPopover();
        await j.waitForText("3 running");

        // A start the daemon refuses leaves a sticky error toast; the window makes room for it.
        const refusal = "Cloudflare is limiting new tunnels; try again in a minute";
        await j.control("test_fail_next", ["rulvo_site_start", { code: "rate_limited", message: refusal }]);
        await j.click("switch", "blog.local on");
        await j.waitForText(refusal);
        await eventually(async () => {
          const heights = await j.driver.executeScript(heightsScript);
          return heights.window === heights.panel;
        }, "the window to fit its panel with the toast");
        await assertMenuReachable(j);
        assert.equal(await unreachable(j, await j.find("button", "Dismiss")), null);
        await j.shot("error-toast");

        // A copy toast as well.
        await j.click("button", "Copy URL of myapp.local");
        await j.waitForText("Copied myapp.local");
        await eventually(async () => {
          const heights = await j.driver.executeScript(heightsScript);
          return heights.window === heights.panel;
        }, "the window to fit its panel with both toasts");
        await assertMenuReachable(j);
        await j.shot("copy-toast");

        // The menus of the first and the last row fit beside them.
        await checkRowMenu(j, "myapp.local", "row-menu-first");
        await checkRowMenu(j, "api.studio.io", "row-menu-last");

        // Killed without a chance to flush: the error is in the log file all the same.
        for (const pid of j.appPids()) process.kill(pid, "SIGKILL");
        const line = logLines(j).find((l) => l.includes(refusal));
        assert.match(line ?? "(no line)", /\[error\]/);
      },
    );
  } finally {
    await app.close();
  }
});
