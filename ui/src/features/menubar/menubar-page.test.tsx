import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { ConnectionState, Site } from "../../bindings";
import { useToasts } from "../../lib/toast";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { mountPage, unmountPage } from "../../test/mount-page";
import { makeSite } from "../../test/sites";

let fake: FakeBridge;

// jsdom measures nothing: the panel's and its site area's heights and the resize notifications are played by the test.
let panelHeight = 0;
let siteAreaHeight = 0;
const observers = new Set<FakeResizeObserver>();
// Only the popover's panel is reported; other observers (the menu's own) hear nothing.
class FakeResizeObserver {
  constructor(private readonly callback: (entries: unknown[]) => void) {}
  observe(target: Element) {
    if (!target.classList.contains("menubar-page")) return;
    observers.add(this);
    this.callback([]);
  }
  unobserve() {}
  disconnect() {
    observers.delete(this);
  }
  static resize(height: number) {
    panelHeight = height;
    for (const observer of observers) observer.callback([]);
  }
}

beforeEach(() => {
  fake = new FakeBridge().install().answer("plugin:window|set_size", null).answer("show_main_window", null);
  useToasts.setState({ toasts: [] });
  panelHeight = 211.2;
  siteAreaHeight = 0;
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.classList.contains("menubar-sites")) return new DOMRect(0, 0, 420, siteAreaHeight);
    return new DOMRect(0, 0, this.classList.contains("menubar-page") ? 420 : 0, panelHeight);
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

async function openPopover(state: ConnectionState, sites: Site[] | Promise<Site[]>) {
  fake.answer("daemon_connection", { state, error: null }).answer("sites", () => sites);
  await mountPage("/menubar");
  await screen.findByRole("button", { name: /Quit/ });
  return userEvent.setup();
}

const header = () => document.querySelector(".menubar-count")?.textContent;
const sizes = () => fake.callsOf("plugin:window|set_size");

describe("popover site area", () => {
  it("shows only Start Rulvo again while the daemon is down, whatever is cached", async () => {
    await openPopover("down", [makeSite({ id: "a.local" })]);
    await waitFor(() => expect(header()).toBe("not running"));
    expect(screen.getByRole("button", { name: "Start Rulvo again" })).toBeInTheDocument();
    expect(screen.queryByText("a.local")).toBeNull();
  });

  it("counts running sites only, not starting ones", async () => {
    await openPopover("connected", [
      makeSite({ id: "a.local" }),
      makeSite({ id: "b.local", status: "starting" }),
      makeSite({ id: "c.local" }),
    ]);
    await waitFor(() => expect(header()).toBe("2 running"));
  });

  it("says No tunnels yet. before the list arrives", async () => {
    const sites = deferred<Site[]>();
    await openPopover("connected", sites.promise);
    expect(screen.getByText("No tunnels yet.")).toBeInTheDocument();
    expect(header()).toBe("0 running");
    act(() => sites.resolve([makeSite({ id: "a.local" })]));
    await screen.findByText("a.local");
    expect(screen.queryByText("No tunnels yet.")).toBeNull();
  });

  it("lists the groups by title with each row's port or problem", async () => {
    await openPopover("connected", [
      makeSite({
        id: "x.acme.com",
        kind: "domain",
        account: { id: "acc", name: "Acme" },
        target: "http://127.0.0.1:8080",
      }),
      makeSite({ id: "a.local" }),
      makeSite({ id: "b.local", status: "failed", problem: { code: "network", message: "Port 3000 refused" } }),
    ]);
    await screen.findByText("a.local");
    const groups = screen
      .getAllByRole("region")
      .filter((r) => r.getAttribute("aria-labelledby")?.startsWith("menubar-"))
      .map((region) => [
        region.getAttribute("aria-labelledby"),
        within(region).getByRole("heading").textContent,
        within(region)
          .getAllByRole("listitem")
          .map((row) => row.querySelector(".compact-row-line")?.textContent),
      ]);
    expect(groups).toEqual([
      ["menubar-local", "Local", ["→ :3000", "Port 3000 refused"]],
      ["menubar-account-acc", "Acme", ["→ :8080"]],
    ]);
  });

  it("starts the daemon and shows the failure in the popover", async () => {
    fake.answer("daemon_start", reject({ code: "daemon_down", message: "The daemon did not start" }));
    const user = await openPopover("down", []);
    await user.click(screen.getByRole("button", { name: "Start Rulvo again" }));
    await waitFor(() =>
      expect(useToasts.getState().toasts.map((t) => t.description)).toEqual(["The daemon did not start"]),
    );
    expect(header()).toBe("not running");
    // Inside the panel, after its menu: the window grows to hold the toast instead of it covering the menu.
    const panel = document.querySelector(".menubar-page") as HTMLElement;
    const toast = await within(panel).findByText("The daemon did not start");
    const quit = screen.getByRole("button", { name: /Quit/ });
    expect(quit.compareDocumentPosition(toast) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("switches a site off here, not in the main window", async () => {
    fake.answer("site_stop", makeSite({ id: "a.local", enabled: false, status: "stopped" }));
    const user = await openPopover("connected", [makeSite({ id: "a.local" })]);
    await user.click(await screen.findByRole("switch", { name: "a.local on" }));
    await waitFor(() => expect(fake.callsOf("site_stop")).toEqual([{ id: "a.local" }]));
    expect(fake.callsOf("show_main_window")).toEqual([]);
  });
});

describe("popover menu", () => {
  it.each([
    [/Create tunnel…/, "show_main_window", { to: "/?dialog=create" }],
    [/Open window/, "show_main_window", { to: null }],
    [/Settings…/, "show_main_window", { to: "/?dialog=settings" }],
    [/Quit/, "quit_app", {}],
  ])("%s calls %s %o", async (name, command, args) => {
    fake.answer("quit_app", null);
    const user = await openPopover("connected", []);
    await user.click(screen.getByRole("button", { name }));
    await waitFor(() => expect(fake.callsOf(command)).toEqual([args]));
  });

  it("shows each entry's shortcut, hidden from assistive technology", async () => {
    await openPopover("connected", []);
    const hint = screen.getByRole("button", { name: /Create tunnel…/ }).querySelector(".menubar-entry-hint");
    expect(hint).toHaveTextContent("Ctrl+N");
    expect(hint).toHaveAttribute("aria-hidden", "true");
  });

  it.each([
    ["Edit…", { to: "/?dialog=detail&id=myapp.local&edit=true" }],
    ["Show details", { to: "/?dialog=detail&id=myapp.local" }],
    ["Show QR code", { to: "/?dialog=qr&id=myapp.local" }],
    ["Delete…", { to: "/?dialog=delete&id=myapp.local" }],
  ])("%s opens its dialog in the main window", async (entry, args) => {
    const user = await openPopover("connected", [makeSite({ id: "myapp.local", urls: ["https://myapp.local"] })]);
    await user.click(await screen.findByRole("button", { name: "More for myapp.local" }));
    await user.click(screen.getByRole("menuitem", { name: entry }));
    await waitFor(() => expect(fake.callsOf("show_main_window")).toEqual([args]));
  });
});

describe("popover size", () => {
  it("fits the window to the panel at start, after each resize and on each focus", async () => {
    await openPopover("connected", []);
    // The development build mounts the page's effects twice, so the start may fit twice.
    await waitFor(() => expect(sizes().at(-1)).toEqual({ width: 420, height: 212 }));
    const atStart = sizes().length;
    act(() => FakeResizeObserver.resize(300));
    act(() => {
      window.dispatchEvent(new FocusEvent("blur"));
      window.dispatchEvent(new FocusEvent("focus"));
    });
    await waitFor(() => expect(sizes()).toHaveLength(atStart + 2));
    expect(sizes().slice(atStart)).toEqual([
      { width: 420, height: 300 },
      { width: 420, height: 300 },
    ]);
  });

  it("fits as soon as the panel's content changes, with no resize notification (a hidden page gets none)", async () => {
    const sites = deferred<Site[]>();
    await openPopover("connected", sites.promise);
    await waitFor(() => expect(sizes().at(-1)).toEqual({ width: 420, height: 212 }));
    panelHeight = 268;
    act(() => sites.resolve([makeSite({ id: "a.local" })]));
    await screen.findByText("a.local");
    await waitFor(() => expect(sizes().at(-1)).toEqual({ width: 420, height: 268 }));
  });

  // The rest of the panel (header, menu, toasts) is 700 - 480 = 220 px; the popover keeps 8 px from the screen's edge.
  it.each([
    ["a tall screen gives more room than the site area's own cap of 480 px", 1080, "852px"],
    ["a short screen takes what the rest of the panel leaves", 500, "272px"],
    ["a tiny screen still keeps two rows", 300, "88px"],
  ])("%s", async (_, screenHeight, room) => {
    vi.spyOn(window.screen, "availHeight", "get").mockReturnValue(screenHeight);
    panelHeight = 700;
    siteAreaHeight = 480;
    await openPopover("connected", [makeSite({ id: "a.local" })]);
    const area = document.querySelector<HTMLElement>(".menubar-sites");
    await waitFor(() => expect(area?.style.getPropertyValue("--site-room")).toBe(room));
  });

  it("leaves the site area alone while the screen's size is unknown", async () => {
    vi.spyOn(window.screen, "availHeight", "get").mockReturnValue(0);
    await openPopover("connected", [makeSite({ id: "a.local" })]);
    await waitFor(() => expect(sizes().length).toBeGreaterThan(0));
    expect(document.querySelector<HTMLElement>(".menubar-sites")?.style.getPropertyValue("--site-room")).toBe("");
  });

  it("ignores a refused size and stops fitting when the page goes", async () => {
    fake.answer("plugin:window|set_size", reject("window not found"));
    await openPopover("connected", []);
    await waitFor(() => expect(sizes().length).toBeGreaterThan(0));
    const fitted = sizes().length;
    unmountPage();
    FakeResizeObserver.resize(400);
    window.dispatchEvent(new FocusEvent("focus"));
    await Promise.resolve();
    expect(sizes()).toHaveLength(fitted);
    expect(fake.logged()).toEqual([]);
  });
});
