import { createMemoryHistory } from "@tanstack/react-router";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { sitesQuery } from "../api/queries";
import { dialogRoute } from "../lib/dialog-route";
import { useDialogs } from "../stores/dialogs";
import { FakeBridge, reject } from "../test/fake-bridge";
import { type MountedPage, mountPage, unmountPage } from "../test/mount-page";
import { createQueryClient } from "./query-client";
import { parseSearch, stringifySearch } from "./router";
import { startPage } from "./start";

let fake: FakeBridge;
let page: MountedPage | undefined;

beforeEach(() => {
  fake = new FakeBridge().install();
  useDialogs.setState({ dialog: null });
});

afterEach(() => {
  page = undefined;
  vi.useRealTimers();
});

async function open(path: string) {
  page = await mountPage(path);
  return page;
}

const location = () => {
  const { pathname, searchStr } = page?.router.state.location ?? {};
  return `${pathname ?? ""}${searchStr ?? ""}`;
};

describe("query defaults", () => {
  it.each([
    ["daemon_down", 1],
    ["network", 2],
  ])("a fetch failing with %s is asked %i times, the retry after one second", async (code, calls) => {
    vi.useFakeTimers();
    fake.answer("sites", reject({ code, message: "failed" }));
    const failed = createQueryClient()
      .query(sitesQuery())
      .catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(999);
    expect(fake.callsOf("sites")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.callsOf("sites")).toHaveLength(calls);
    await vi.runAllTimersAsync();
    expect(await failed).toMatchObject({ name: "RpcError", tunnel: { code } });
  });
});

describe("main page routes", () => {
  it.each([
    ["/?dialog=qr", null],
    ["/?dialog=detail&id=123", { kind: "detail", id: "123" }],
    ["/?dialog=detail&id=1e3", { kind: "detail", id: "1e3" }],
    ["/?dialog=qr&id=0123", { kind: "qr", id: "0123" }],
    ["/?dialog=delete&id=true", { kind: "delete", id: "true" }],
    ["/?dialog=detail&id=%22quoted%22&edit=true", { kind: "detail", id: '"quoted"', edit: true }],
    ["/?dialog=detail&id=myapp.local&edit=true", { kind: "detail", id: "myapp.local", edit: true }],
    ["/?dialog=delete&id=a.local", { kind: "delete", id: "a.local" }],
    ["/?dialog=create", { kind: "create" }],
    ["/?dialog=keys", { kind: "keys" }],
    ["/?dialog=settings", { kind: "settings" }],
  ])("%s opens %o and leaves the location at / with no search", async (path, dialog) => {
    await open(path);
    await waitFor(() => expect(location()).toBe("/"));
    expect(useDialogs.getState().dialog).toEqual(dialog);
    expect(page?.router.history.length).toBe(1);
  });

  it.each(["/?dialog=bogus", "/?dialog=create&edit=yes"])("puts %s into the error state", async (path) => {
    // The router reports the refused search on the console.
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await open(path);
    expect(page?.router.state.matches.some((m) => m.status === "error")).toBe(true);
    expect(useDialogs.getState().dialog).toBeNull();
  });

  it("opens the dialog of every navigate event, also twice in a row", async () => {
    await open("/");
    await waitFor(() => expect(fake.listenerCount("navigate")).toBe(1));
    for (let round = 0; round < 2; round++) {
      act(() => fake.emit("navigate", { to: "/?dialog=settings" }));
      await waitFor(() => expect(useDialogs.getState().dialog).toEqual({ kind: "settings" }));
      await waitFor(() => expect(location()).toBe("/"));
      act(() => useDialogs.getState().closeDialog());
    }
    expect(page?.router.history.length).toBe(3);
  });

  it("keeps a site id as typed through the popover's routes and the router's own links", async () => {
    await open("/");
    await waitFor(() => expect(fake.listenerCount("navigate")).toBe(1));
    for (const id of ["1e3", "0123", "true", "null", "[1]", "a b&c=d"]) {
      act(() => fake.emit("navigate", { to: dialogRoute({ kind: "detail", id, edit: true }) }));
      await waitFor(() => expect(useDialogs.getState().dialog).toEqual({ kind: "detail", id, edit: true }));
      await waitFor(() => expect(location()).toBe("/"));
      expect(parseSearch(stringifySearch({ dialog: "qr", id }))).toEqual({ dialog: "qr", id });
    }
  });

  it("opens create and settings from the keyboard", async () => {
    await open("/");
    await screen.findByRole("banner");
    fireEvent.keyDown(document.body, { key: "n", code: "KeyN", ctrlKey: true });
    expect(useDialogs.getState().dialog).toEqual({ kind: "create" });
    fireEvent.keyDown(document.body, { key: ",", code: "Comma", ctrlKey: true });
    expect(useDialogs.getState().dialog).toEqual({ kind: "settings" });
  });

  it("stops listening to navigate when the page goes", async () => {
    await open("/");
    await waitFor(() => expect(fake.listenerCount("navigate")).toBe(1));
    unmountPage();
    await waitFor(() => expect(fake.listenerCount("navigate")).toBe(0));
  });
});

describe("popover page", () => {
  it.each([
    [{ key: "n", code: "KeyN" }, "show_main_window", { to: "/?dialog=create" }],
    [{ key: "o", code: "KeyO" }, "show_main_window", { to: null }],
    [{ key: ",", code: "Comma" }, "show_main_window", { to: "/?dialog=settings" }],
    [{ key: "q", code: "KeyQ" }, "quit_app", {}],
  ])("%o with the control key calls %s %o", async (keys, command, args) => {
    fake.answer(command, null);
    await open("/menubar");
    await waitFor(() => expect(fake.listenerCount("daemon-event")).toBe(1));
    fireEvent.keyDown(document.body, { ...keys, ctrlKey: true });
    await waitFor(() => expect(fake.callsOf(command)).toEqual([args]));
    expect(fake.listenerCount("navigate")).toBe(0);
  });
});

describe("page start", () => {
  it("logs uncaught errors and unhandled rejections, each with its prefix", async () => {
    await open("/menubar");
    act(() => {
      window.dispatchEvent(new ErrorEvent("error", { message: "Uncaught TypeError: x is undefined" }));
      const rejection = new Event("unhandledrejection") as Event & { reason?: unknown };
      rejection.reason = "unknown command";
      window.dispatchEvent(rejection);
      const errorRejection = new Event("unhandledrejection") as Event & { reason?: unknown };
      errorRejection.reason = new TypeError("bad");
      window.dispatchEvent(errorRejection);
    });
    await waitFor(() =>
      expect(fake.logged()).toEqual([
        "5 window error: Uncaught TypeError: x is undefined",
        "5 unhandled rejection: unknown command",
        "5 unhandled rejection: TypeError: bad",
      ]),
    );
  });

  it("keeps running when the log itself fails", async () => {
    fake.answer("plugin:log|log", reject("log extension missing"));
    await open("/menubar");
    act(() => {
      window.dispatchEvent(new ErrorEvent("error", { message: "boom" }));
    });
    await waitFor(() => expect(fake.callsOf("plugin:log|log")).toHaveLength(1));
    expect(document.querySelector(".menubar-page")).not.toBeNull();
  });

  it("installs the logging but mounts nothing in a document without a root", async () => {
    const bare = startPage(document, { history: createMemoryHistory({ initialEntries: ["/"] }) });
    expect(bare.mounted).toBe(false);
    window.dispatchEvent(new ErrorEvent("error", { message: "early" }));
    await waitFor(() => expect(fake.logged()).toEqual(["5 window error: early"]));
    expect(fake.calls.filter((c) => c.command !== "plugin:log|log")).toEqual([]);
    bare.stop();
  });
});
