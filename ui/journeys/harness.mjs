// Journeys drive the real rulvo-desktop (a test build) through WebKitGTK's own WebDriver service, with the real
// stand-in daemon on a private RULVO_HOME. A journey finds things as a user does (by role and visible name), reads the
// page, steers the daemon through its test control, and leaves a screenshot per step. Every wait here has a limit, so a
// journey fails rather than hold its run for ever.
import { spawn, execFile } from "node:child_process";
import {
  closeSync,
  cpSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  renameSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { Capabilities, Key, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import WebSocket from "ws";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const execFileAsync = promisify(execFile);
/** Runs a program to its end, which must come within `timeout` (20 s unless told). */
const run = (command, args, options = {}) => execFileAsync(command, args, { timeout: 20_000, ...options });

/** The executable under test, and the stand-in daemon placed beside it by the build. */
export const appPath = process.env.RULVO_DESKTOP ?? join(repo, "build/dev/desktop/rulvo-desktop");
export const standinPath = join(dirname(appPath), "rulvo");
/** The status-item host that journeys with `tray: true` read and drive the menu through. */
export const trayHostPath = process.env.RULVO_TRAY_HOST ?? join(repo, "build/dev/desktop/tests/rulvo-tray-host");
const shotsRoot = process.env.JOURNEY_SHOTS ?? join(repo, "build/dev/journeys");
const queriesSource = readFileSync(
  join(here, "../node_modules/@testing-library/dom/dist/@testing-library/dom.umd.min.js"),
  "utf8",
);

const axeSource = readFileSync(join(here, "../node_modules/axe-core/axe.min.js"), "utf8");

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** The single-instance address of the application's identifier, where a running instance takes later launches. */
const instanceSocket = "/tmp/ai_mondrel_rulvo_si.sock";
/** The main window's own size and its smallest, as [width, height] of its page. */
export const mainWindowSizes = [
  [960, 680],
  [720, 520],
];
/** How long the application gets to come up under the driver, each of the two times it is started. */
const startLimit = 60_000;
/** How long one driver command may take (a script's own wait is shorter: WebDriver's default is 30 s). */
const commandLimit = 60_000;

/** `promise`, or a failure naming `what` when it has not settled within `ms`. */
export function within(promise, ms, what) {
  let timer;
  const limit = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/**
 * Polls `probe` until it returns something other than undefined/false, or fails with `what` after `timeout`; a probe
 * that never answers counts as one that failed.
 */
export async function eventually(probe, what, timeout = 10_000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await within(
        Promise.resolve().then(probe),
        Math.max(end - Date.now(), 0) + 1000,
        `one try of ${what}`,
      );
      if (value !== undefined && value !== false) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${last ? `: ${last.message}` : ""}`);
    }
    await sleep(100);
  }
}

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function childrenOf(pid) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      // The parent id follows the command name, which is in parentheses and may hold spaces.
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === pid) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/** The process's children, their children and so on. */
function descendantsOf(pid) {
  return childrenOf(pid).flatMap((child) => [child, ...descendantsOf(child)]);
}

/** Whether the process runs still (a zombie has ended). */
export function alive(pid) {
  try {
    // A zombie has ended; only its parent's wait is missing.
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

function roleQuery(role, name) {
  const text = name instanceof RegExp ? { source: name.source, flags: name.flags } : name;
  return [role, text ?? null];
}

// Runs in the page: Testing Library's role query, loaded into the page once.
const findByRoleScript = `
  if (!window.TestingLibraryDom) { ${queriesSource} }
  const [role, name] = arguments;
  const options = name === null ? {} : { name: typeof name === "string" ? name : new RegExp(name.source, name.flags) };
  return window.TestingLibraryDom.queryAllByRole(document.body, role, options);
`;

/** A driver connection whose every command has a limit: creating the session (the application's start) its own. */
class BoundedExecutor extends Executor {
  constructor(client, sessionLimit) {
    super(client);
    this.sessionLimit = sessionLimit;
  }

  execute(command) {
    const name = command.getName();
    return within(
      super.execute(command),
      name === "newSession" ? this.sessionLimit : commandLimit,
      `the driver's ${name}`,
    );
  }
}

/** The last `count` lines of a text file, or a note that there is none. */
function tail(file, count = 80) {
  if (!existsSync(file)) return `(no ${file})`;
  return readFileSync(file, "utf8").split("\n").slice(-count).join("\n");
}

/** A running journey: the application, its daemon, the driver session and the place for screenshots. */
export class Journey {
  constructor(name, home, env, shots) {
    this.name = name;
    this.home = home;
    this.env = env;
    this.shots = shots;
    this.step = 0;
    this.driver = undefined;
    this.driverProcess = undefined;
    this.trayer = undefined; // the XEmbed tray host showPopover starts
    this.helpers = []; // processes the journey started besides the driver (session bus, tray host), ended last
  }

  /** Switches to the page whose path is `path` ("/" is the main window, "/menubar" the popover). */
  async page(path, timeout = 10_000) {
    const driver = this.driver;
    await eventually(
      async () => {
        for (const handle of await driver.getAllWindowHandles()) {
          await driver.switchTo().window(handle);
          if ((await driver.executeScript("return location.pathname")) === path) return true;
        }
        return false;
      },
      `the page ${path}`,
      timeout,
    );
  }

  /** Every element with that role (and accessible name: text or RegExp) now on the page. */
  async all(role, name) {
    return this.driver.executeScript(findByRoleScript, ...roleQuery(role, name));
  }

  /** The one element with that role and name, waiting for it to appear. */
  async find(role, name, timeout = 10_000) {
    return eventually(
      async () => {
        const found = await this.all(role, name);
        if (found.length > 1) throw new Error(`${found.length} elements match`);
        return found[0];
      },
      `${role} "${name ?? ""}"`,
      timeout,
    );
  }

  /** Waits until nothing with that role and name is on the page. */
  async gone(role, name, timeout = 10_000) {
    await eventually(async () => (await this.all(role, name)).length === 0, `no ${role} "${name ?? ""}"`, timeout);
  }

  /**
   * Presses the element. One that the layout moved out of reach as it was pressed (a toast arriving shortens the
   * setup's scrolling area) was not pressed, so it is tried again; any other failure is the journey's.
   */
  async click(role, name) {
    for (const end = Date.now() + 5000; ; await sleep(100)) {
      const element = await this.find(role, name);
      try {
        await this.heldStill(element);
        await element.click();
        return element;
      } catch (error) {
        if (error.name !== "ElementNotInteractableError" || Date.now() > end) throw error;
      }
    }
  }

  /**
   * Waits (up to 2 s) until `element` has kept its place for 100 ms. The driver finds the point to press, then
   * presses it: a control the layout moves meanwhile (the header's buttons when the sites arrive) misses the press.
   */
  async heldStill(element) {
    const place = () =>
      this.driver.executeScript(
        "const r = arguments[0].getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join();",
        element,
      );
    let last = await place();
    for (const end = Date.now() + 2000; Date.now() < end;) {
      await sleep(100);
      const now = await place();
      if (now === last) return;
      last = now;
    }
  }

  async text() {
    return this.driver.executeScript("return document.body.innerText");
  }

  /** Waits until the page's visible text holds `text` (a string or RegExp). */
  async waitForText(text, timeout = 10_000) {
    const holds = (body) => (text instanceof RegExp ? text.test(body) : body.includes(text));
    return eventually(async () => holds(await this.text()), `the text "${text}"`, timeout);
  }

  async waitForNoText(text, timeout = 10_000) {
    const holds = (body) => (text instanceof RegExp ? text.test(body) : body.includes(text));
    return eventually(async () => !holds(await this.text()), `no text "${text}"`, timeout);
  }

  /**
   * Runs axe-core on the current page (or every part matching `selector`) and answers the serious and critical
   * violations as "rule: target" lines, so a journey can assert there are none.
   */
  async axe(selector) {
    // The page's policy allows no eval, so the engine comes inline, as the role queries do.
    const found = await this.driver.executeAsyncScript(
      `const [selector, done] = arguments;
       if (!window.axe) { ${axeSource} }
       window.axe
         .run(selector ?? document, { resultTypes: ["violations"] })
         .then((result) => done(result.violations
           .filter((v) => v.impact === "serious" || v.impact === "critical")
           .flatMap((v) => v.nodes.map((n) => v.id + ": " + n.target.join(" ") + " " + n.failureSummary))))
         .catch((e) => done(["axe failed: " + e]));`,
      selector ?? null,
    );
    return found;
  }

  /** Saves a screenshot of the current page, numbered in step order. */
  async shot(step) {
    this.step += 1;
    const file = join(this.shots, `${String(this.step).padStart(2, "0")}-${step}.png`);
    // The screenshot is the last painted frame: let the page paint what it now holds, and short transitions end.
    await this.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      setTimeout(done, 400);
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));
    `);
    writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), "base64"));
    return file;
  }

  /** Runs the stand-in's command line (`sites`, `site start ID`, `daemon stop`, ...) against this journey's daemon. */
  async cli(...args) {
    const { stdout } = await run(standinPath, args, { env: this.env, timeout: 20_000 });
    return stdout;
  }

  /** Starts the stand-in daemon with its test control. */
  async startDaemon() {
    await this.cli("daemon", "start", "--test-control", "--delay-ms", "300");
  }

  /** Calls one of the stand-in's test-control methods (test_seed, test_push_event, test_fail_next, ...). */
  async control(method, params = []) {
    const socket = new WebSocket(`ws+unix://${join(this.home, "rulvo-home/run/rulvo.sock")}:/`, {
      headers: { "x-rulvo-client": JSON.stringify({ kind: "cli", name: "journey" }) },
    });
    try {
      await within(
        new Promise((done, fail) => {
          socket.once("open", done);
          socket.once("error", fail);
        }),
        10_000,
        "the daemon's test control to accept",
      );
      const answer = await within(
        new Promise((done, fail) => {
          socket.once("message", (data) => done(JSON.parse(String(data))));
          socket.once("error", fail);
          socket.send(JSON.stringify({ jsonrpc: "2.0", id: 1, method, params }));
        }),
        20_000,
        `the daemon's answer to ${method}`,
      );
      if (answer.error) throw new Error(`${method}: ${answer.error.message}`);
      return answer.result;
    } finally {
      socket.close();
    }
  }

  /** A private session bus with a StatusNotifierWatcher on it, so the application's status item registers there. */
  /** A display of the journey's own, `size` ("WxH") pixels, for what depends on the screen's size. */
  async startScreen(size) {
    const server = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", `${size}x24`, "-nolisten", "tcp"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    this.helpers.push(server);
    this.env.DISPLAY = `:${await firstLine(server, (line) => line.trim() || undefined, "a display")}`;
  }

  async startTrayHost() {
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    this.helpers.push(bus);
    this.env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus, (line) => line.trim() || undefined, "a session bus");
    this.env.NO_AT_BRIDGE = "1"; // no accessibility bus to start on it
    const host = spawn(trayHostPath, ["watch"], { env: this.env, stdio: ["ignore", "pipe", "inherit"] });
    this.helpers.push(host);
    await firstLine(host, (line) => (JSON.parse(line).ready ? true : undefined), "the status-item host");
  }

  /** The top level of the status item's menu: [{id, shown}], shown being the label or "-" for a separator. */
  async trayMenu() {
    const { stdout } = await run(trayHostPath, ["menu"], { env: this.env, timeout: 10_000 });
    return JSON.parse(stdout);
  }

  /** Picks the menu entry shown as `shown` (text or RegExp), as a host does when the user clicks it. */
  async trayChoose(shown) {
    const rows = await this.trayMenu();
    const row = rows.find((r) => (shown instanceof RegExp ? shown.test(r.shown) : r.shown === shown));
    if (!row) throw new Error(`no menu entry "${shown}" in ${JSON.stringify(rows)}`);
    await run(trayHostPath, ["choose", String(row.id)], { env: this.env, timeout: 10_000 });
  }

  /**
   * Takes the first run's screens out of the way of what a journey is about: marks the first-run setup as finished
   * unless `onboarding`, and the signup as already offered unless `signupPrompt`, then reloads the main page once when
   * a mark was new, so the page starts as it would for someone past them.
   */
  async settleFirstRun({ onboarding, signupPrompt }) {
    const marks = [];
    if (!onboarding) marks.push("rulvo.welcome");
    if (!signupPrompt) marks.push("rulvo.signup-prompted");
    const changed = await this.driver.executeScript(
      `let changed = false;
       for (const key of arguments[0]) {
         if (localStorage.getItem(key) !== null) continue;
         localStorage.setItem(key, JSON.stringify({ on: true }));
         changed = true;
       }
       return changed;`,
      marks,
    );
    if (!changed) return;
    // The old document answers "/" too until the new one replaces it, and a press on it is lost: wait for the new one.
    await this.driver.executeScript("window.__journeyOldPage = true");
    await this.driver.navigate().refresh();
    await eventually(
      async () =>
        await this.driver.executeScript("return !window.__journeyOldPage && document.readyState === 'complete'"),
      "the page to reload",
    );
    await this.page("/");
  }

  /** The application's process ids (the driver's children). */
  appPids() {
    return this.driverProcess ? childrenOf(this.driverProcess.pid) : [];
  }

  /**
   * Brings the main window forward and waits until it is the active window, as it is for a user working in it. Only
   * the active window draws the focus ring, and on Xvfb, with no window manager, nothing else makes it so.
   */
  async focusMainWindow() {
    await this.page("/");
    const shown = await this.invoke("show_main_window");
    if (!shown?.ok) throw new Error(`show_main_window failed: ${JSON.stringify(shown)}`);
    await eventually(() => this.driver.executeScript("return document.hasFocus()"), "the main window to be active");
  }

  /** Whether the page at `path` is on screen (its window shown), as the page itself sees it. */
  async shown(path) {
    await this.page(path);
    return (await this.driver.executeScript("return document.visibilityState")) === "visible";
  }

  /**
   * Shows the popover as a user does: starts a tray host (trayer, on the top edge) for the status item once, clicks
   * the item, and waits until the popover's page is on screen; ends on that page.
   */
  async showPopover() {
    if (!this.trayer) {
      this.trayer = spawn(
        "trayer",
        ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24", "--SetDockType", "true"],
        { env: this.env, stdio: "ignore" },
      );
    }
    // The status item embeds once the host has claimed the tray; the panel then takes the icon's width.
    const panel = await eventually(() => trayPanel(this.env), "the status item in the tray host");
    const x = Math.round(panel.x + panel.width / 2);
    const y = Math.round(panel.y + panel.height / 2);
    await run("xdotool", ["mousemove", "--sync", String(x), String(y), "click", "1"], { env: this.env });
    await eventually(() => this.shown("/menubar"), "the popover to show");
  }

  /**
   * Starts recording every text the current page shows from now on (each change of its visible text), so a state that
   * lasts only a moment can still be asserted; `seen()` answers the texts so far, in order.
   */
  async watchText() {
    const driver = this.driver;
    const path = await driver.executeScript("return location.pathname");
    await driver.executeScript(`
      const seen = (window.__journeySeen = [document.body.innerText]);
      window.__journeyWatch?.disconnect();
      window.__journeyWatch = new MutationObserver(() => {
        const text = document.body.innerText;
        if (seen[seen.length - 1] !== text) seen.push(text);
      });
      window.__journeyWatch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    `);
    return {
      seen: async () => {
        await this.page(path);
        return driver.executeScript("return window.__journeySeen");
      },
    };
  }

  /**
   * Sizes the current page's window so that the page is `width` by `height`, and waits until the page says it is
   * (the main window's default size is 960 by 680, its smallest 720 by 520).
   */
  async resizeWindow(width, height) {
    const size = () => this.driver.executeScript("return [innerWidth, innerHeight]");
    const [pageWidth, pageHeight] = await size();
    const outer = await this.driver.manage().window().getRect();
    // The window's frame, if any, around the page.
    await this.driver
      .manage()
      .window()
      .setRect({ width: width + outer.width - pageWidth, height: height + outer.height - pageHeight });
    await eventually(async () => {
      const [w, h] = await size();
      return w === width && h === height;
    }, `the page to be ${width}x${height}`);
  }

  /** The texts of the toasts the current page shows, the top of the stack first. */
  async toasts() {
    return this.driver.executeScript(
      `return [...document.querySelectorAll("[role=region][aria-label^=Notifications] li")]
         .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
         .map((item) => item.innerText.trim())`,
    );
  }

  /**
   * Brings `element` into view in whatever scrolls it, then answers whether it is free to press: true when the element
   * the page finds at its middle is it or inside it and no toast lies over any part of it, else what is in the way.
   */
  async pressable(element) {
    return this.driver.executeScript(
      `const element = arguments[0];
       element.scrollIntoView({ block: "nearest", inline: "nearest" });
       const box = element.getBoundingClientRect();
       const x = box.left + box.width / 2;
       const y = box.top + box.height / 2;
       if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return "outside the window at " + x + "," + y;
       const hit = document.elementFromPoint(x, y);
       if (!hit || !element.contains(hit)) {
         return "covered at " + Math.round(x) + "," + Math.round(y) + " by " + (hit ? hit.outerHTML.slice(0, 160) : "nothing");
       }
       for (const toast of document.querySelectorAll("[role=region][aria-label^=Notifications] li")) {
         if (toast.contains(element)) continue;
         const t = toast.getBoundingClientRect();
         if (t.left < box.right && box.left < t.right && t.top < box.bottom && box.top < t.bottom) {
           return "partly under the toast " + JSON.stringify(toast.innerText.trim());
         }
       }
       return true;`,
      element,
    );
  }

  /**
   * The controls in `container` (its enabled buttons, switches, fields and links) that a press at their middle would
   * miss, each brought into view first, as "label: what is there instead" lines; none when all are free.
   */
  async coveredControls(container) {
    const controls = await this.driver.executeScript(
      `return [...arguments[0].querySelectorAll("button:not([disabled]), input:not([disabled]), a[href]")]`,
      container,
    );
    const covered = [];
    for (const control of controls) {
      const answer = await this.pressable(control);
      if (answer === true) continue;
      const label = await this.driver.executeScript(
        "return arguments[0].getAttribute('aria-label') || arguments[0].textContent.trim()",
        control,
      );
      covered.push(`${label}: ${answer}`);
    }
    return covered;
  }

  /** An element's rendered text, as the page lays it out (the driver's own text reading sees none in these views). */
  async textOf(element) {
    return this.driver.executeScript("return arguments[0].innerText", element);
  }

  /**
   * Calls an application command (or a shell operation) from the current page through the same native message
   * channel the front end uses; answers the envelope `{ ok: true, value }` or `{ ok: false, error }`.
   */
  async invoke(cmd, args = {}) {
    return this.driver.executeAsyncScript(
      `const [cmd, args, done] = arguments;
       window.webkit.messageHandlers.rulvo.postMessage({ cmd, args })
         .then(done, (e) => done({ ok: false, error: String(e) }));`,
      cmd,
      args,
    );
  }

  /**
   * What the native file dialogs (open and save) answer from now on, in place of a user: the path chosen, or null for
   * a cancel. A test build reads the answer at each dialog from the file RULVO_TEST_FILE_DIALOG names, which every
   * journey has; until a journey answers, every dialog is cancelled, so none ever waits for a user.
   */
  answerFileDialog(path) {
    writeFileSync(this.env.RULVO_TEST_FILE_DIALOG, path === null ? "" : `${path}\n`);
  }

  /** From now on the current page keeps every payload of `event` it receives (see `events`); a reload forgets them. */
  async record(event) {
    await this.driver.executeScript(
      `const ipc = window.__RULVO_IPC__;
       window.__journeyEvents ??= {};
       window.__journeyEvents[arguments[0]] ??= [];
       if (!ipc.__journeyRecording) {
         const dispatch = ipc.dispatch;
         ipc.dispatch = (message) => {
           window.__journeyEvents[message.event]?.push(message.payload);
           dispatch(message);
         };
         ipc.__journeyRecording = true;
       }`,
      event,
    );
    // The page's own listener may come later or not at all; one of the journey's makes the native side deliver.
    const listened = await this.invoke("plugin:event|listen", { event, handler: 900_000_001 });
    if (!listened.ok) throw new Error(`could not listen to ${event}: ${JSON.stringify(listened.error)}`);
  }

  /** The payloads of `event` the current page has received since `record(event)`, in order. */
  async events(event) {
    return this.driver.executeScript("return window.__journeyEvents?.[arguments[0]] ?? []", event);
  }

  /**
   * Starts the application under WebKit's driver and waits for its main page. A start that does not come up within
   * `limit` is tried once more; a second failure answers the application's own log and a screenshot of the screen.
   */
  async startApp(app, args, limit) {
    try {
      await this.launch(app, args, limit);
      return;
    } catch (error) {
      await this.stopApp();
      const log = join(this.shots, "app.log");
      if (existsSync(log)) renameSync(log, join(this.shots, "app-first-start.log"));
      console.error(`${this.name}: the application did not come up (${error.message}); starting it again`);
    }
    try {
      await this.launch(app, args, limit);
    } catch (error) {
      const screenshot = join(this.shots, "did-not-start.png");
      const shot = await run("import", ["-window", "root", screenshot], { env: this.env, timeout: 10_000 }).then(
        () => `screenshot: ${screenshot}`,
        (failure) => `no screenshot (${failure.message})`,
      );
      // A launch that finds another instance hands over to it and ends, which the driver sees as a start that hangs.
      const other = existsSync(instanceSocket)
        ? `\n${instanceSocket} exists: another Rulvo instance on this machine may have taken the launch`
        : "";
      throw new Error(
        `the application did not come up, started twice: ${error.message}\n${shot}${other}\n` +
          `its log (${join(this.shots, "app.log")}):\n${tail(join(this.shots, "app.log"))}`,
      );
    }
  }

  /** One start: the driver, a session on the application, its main page. */
  async launch(app, args, limit) {
    const port = await within(freePort(), 5000, "a free port");
    // The driver hands its environment to the application it starts; its output and the app's go to one file.
    const log = openSync(join(this.shots, "app.log"), "w");
    this.driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env: this.env, stdio: ["ignore", log, log] });
    closeSync(log);
    const url = `http://127.0.0.1:${port}`;
    await eventually(async () => (await fetch(`${url}/status`)).ok, "WebKitWebDriver to listen");
    const capabilities = new Capabilities({
      "webkitgtk:browserOptions": { binary: app, args: ["--automation", ...args] },
    });
    this.driver = await WebDriver.createSession(new BoundedExecutor(new HttpClient(url), limit), capabilities);
    await this.page("/", limit);
  }

  /** Ends the driver's session, the application and the driver. */
  async stopApp() {
    const pid = this.driverProcess?.pid;
    const app = pid ? childrenOf(pid) : [];
    // WebKit's own processes write into the journey's folder until they go, a moment after the application.
    const family = pid ? descendantsOf(pid) : [];
    // The driver ends the application with SIGKILL, which leaves its single-instance socket: the one there while the
    // application runs is its own, and goes with it unless another has taken the address meanwhile.
    const socket = app.some(alive) ? lstatSync(instanceSocket, { throwIfNoEntry: false }) : undefined;
    if (this.driver) await Promise.race([this.driver.quit().catch(() => {}), sleep(5000)]);
    this.driver = undefined;
    for (const child of app) if (alive(child)) process.kill(child, "SIGTERM");
    await eventually(() => family.every((p) => !alive(p)), "the application to exit", 5000).catch(() => {
      for (const p of family) if (alive(p)) process.kill(p, "SIGKILL");
    });
    if (socket && lstatSync(instanceSocket, { throwIfNoEntry: false })?.ino === socket.ino)
      rmSync(instanceSocket, { force: true });
    if (this.driverProcess && this.driverProcess.exitCode === null) this.driverProcess.kill("SIGTERM");
    this.driverProcess = undefined;
  }

  /**
   * Ends the session, the application and the daemon; the private home goes from /tmp, a failed journey's (`keep`)
   * copied first beside its screenshots, as `home`.
   */
  async end({ keep = false } = {}) {
    await this.stopApp();
    await this.cli("daemon", "stop").catch(() => {});
    for (const helper of this.helpers.reverse()) if (helper.exitCode === null) helper.kill("SIGTERM");
    if (this.trayer && this.trayer.exitCode === null) this.trayer.kill("SIGTERM");
    if (keep) {
      try {
        // Sockets and pipes cannot be copied, and tell nothing once their process has gone.
        cpSync(this.home, join(this.shots, "home"), {
          recursive: true,
          verbatimSymlinks: true,
          filter: (path) => {
            const entry = lstatSync(path);
            return !entry.isSocket() && !entry.isFIFO();
          },
        });
      } catch (error) {
        console.error(`${this.name}: could not keep the home folder: ${error.message}`);
      }
    }
    rmSync(this.home, { recursive: true, force: true, maxRetries: 5 });
  }
}

/**
 * Starts a journey: a private home (HOME, XDG folders, RULVO_HOME), the stand-in daemon with its test control unless
 * `daemon: false`, optional `seed` for test_seed, then WebKit's driver and a session on a test build of the app.
 * `app` starts another copy of the executable, `env` adds to the environment of the daemon and the application (an
 * object, or a function of the home folder), `tray: true` gives the journey a private session bus with a
 * status-item host (`trayMenu`, `trayChoose`), and `screen` ("WxH") a display of its own of that size. `startTimeout` is how long each of the two starts of the application
 * may take. The first-run setup and the one-time signup offer are taken out of the way unless `onboarding: true` or
 * `signupPrompt: true`.
 */
export async function startJourney(
  name,
  {
    daemon = true,
    seed,
    args = [],
    app = appPath,
    env: extra = {},
    tray = false,
    startTimeout = startLimit,
    screen,
    onboarding = false,
    signupPrompt = false,
  } = {},
) {
  const home = mkdtempSync(join(tmpdir(), "rulvo-journey-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_STATE_HOME: join(home, "state"),
    RULVO_HOME: join(home, "rulvo-home"),
    RULVO_TEST_FILE_DIALOG: join(home, "file-dialog-answer"),
  };
  for (const folder of ["config", "data", "cache", "state", "rulvo-home"]) mkdirSync(join(home, folder));
  Object.assign(env, typeof extra === "function" ? extra(home) : extra);
  const shots = join(shotsRoot, name);
  rmSync(shots, { recursive: true, force: true });
  mkdirSync(shots, { recursive: true });

  const journey = new Journey(name, home, env, shots);
  try {
    if (screen) await journey.startScreen(screen);
    if (tray) await journey.startTrayHost();
    if (daemon) {
      await journey.startDaemon();
      if (seed) await journey.control("test_seed", [seed]);
    }
    await journey.startApp(app, args, startTimeout);
    await journey.settleFirstRun({ onboarding, signupPrompt });
  } catch (error) {
    await journey.end({ keep: true });
    throw error;
  }
  return journey;
}

/** Runs `body` with a started journey and always ends it; a failed one keeps a copy of its home and a screenshot. */
export async function journey(name, options, body) {
  const j = await startJourney(name, options);
  let failed = true;
  try {
    await body(j);
    failed = false;
  } catch (error) {
    await j.shot("failed").catch(() => {});
    throw error;
  } finally {
    await j.end({ keep: failed });
  }
}

/** Reads a child's output line by line until `accept` takes one (returns something), or fails after `timeout`. */
function firstLine(child, accept, what, timeout = 10_000) {
  return new Promise((done, fail) => {
    let buffered = "";
    const timer = setTimeout(() => fail(new Error(`timed out after ${timeout} ms waiting for ${what}`)), timeout);
    const onData = (chunk) => {
      buffered += chunk;
      let newline;
      while ((newline = buffered.indexOf("\n")) >= 0) {
        const line = buffered.slice(0, newline);
        buffered = buffered.slice(newline + 1);
        const value = accept(line);
        if (value !== undefined) {
          clearTimeout(timer);
          child.stdout.off("data", onData);
          child.stdout.resume();
          done(value);
          return;
        }
      }
    };
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", onData);
    child.once("exit", (code) => fail(new Error(`${what}: the process ended with ${code}`)));
  });
}
/** The tray host's panel on the root window (trayer's "panel" window), as {x, y, width, height}. */
async function trayPanel(env) {
  const { stdout } = await run("xwininfo", ["-root", "-tree"], { env, timeout: 10_000 });
  const line = stdout.split("\n").find((l) => l.includes('("panel" "trayer")'));
  const match = line && /(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)/.exec(line);
  if (!match) return undefined;
  const [width, height, x, y] = match.slice(1).map(Number);
  return width > 1 ? { x, y, width, height } : undefined;
}

/** A loopback HTTP server that answers every request, standing for the user's app behind a site. */
export async function serveApp() {
  const { createServer: createHttpServer } = await import("node:http");
  const server = createHttpServer((request, response) => response.end("hello from the app"));
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  return {
    port,
    target: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

/** What has the keyboard's focus: its role (or tag), its name, and the name of the dialog it sits in, if any. */
export async function focused(j) {
  return j.driver.executeScript(`
    const element = document.activeElement;
    const name = (e) => (e.getAttribute("aria-label") || e.textContent || "").trim();
    const dialog = element.closest("[role=dialog], [role=alertdialog]");
    const title = dialog && document.getElementById(dialog.getAttribute("aria-labelledby"));
    return {
      role: element.getAttribute("role") || element.tagName.toLowerCase(),
      name: element === document.body ? "" : name(element),
      dialog: title ? name(title) : null,
    };
  `);
}

/** Presses Tab until the control with this name (a text or a pattern) has the focus, at most `limit` times. */
export async function tabTo(j, name, limit = 30) {
  const matches = (text) => (typeof name === "string" ? text === name : name.test(text));
  for (let i = 0; i < limit; i++) {
    if (matches((await focused(j)).name)) return;
    await j.driver.actions().sendKeys(Key.TAB).perform();
  }
  throw new Error(`Tab never reached "${name}"; the focus is on ${JSON.stringify(await focused(j))}`);
}
