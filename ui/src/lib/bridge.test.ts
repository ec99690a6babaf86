import { afterEach, describe, expect, it, vi } from "vitest";

import { commands, events } from "../bindings";
import { FakeBridge, reject } from "../test/fake-bridge";
import { invoke, listen, setTransport, webkitTransport } from "./bridge";

describe("webkit transport", () => {
  afterEach(() => {
    delete window.webkit;
  });

  function nativeAnswers(answer: unknown) {
    const postMessage = vi.fn(() => (answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer)));
    window.webkit = { messageHandlers: { rulvo: { postMessage } } };
    setTransport(webkitTransport);
    return postMessage;
  }

  it("posts the command with its argument object and resolves with the answer's value", async () => {
    const postMessage = nativeAnswers({ ok: true, value: { state: "connected", error: null } });
    await expect(invoke("daemon_connection", {})).resolves.toEqual({ state: "connected", error: null });
    expect(postMessage).toHaveBeenCalledWith({ cmd: "daemon_connection", args: {} });
  });

  it.each([
    ["a TunnelError object", { code: "not_found", message: "no site" }],
    ["the shell's own refusal text", "plugin:fs|write_file is not allowed"],
  ])("rejects with %s exactly as the command gave it", async (_, error) => {
    nativeAnswers({ ok: false, error });
    await expect(invoke("site", { id: "a" })).rejects.toBe(error);
  });

  it.each([
    ["a failed post", new Error("message handler gone")],
    ["an answer without ok", { value: 1 }],
    ["no answer at all", undefined],
  ])("rejects with an Error for %s", async (_, answer) => {
    nativeAnswers(answer);
    await expect(invoke("status", {})).rejects.toBeInstanceOf(Error);
  });

  it("rejects with an Error outside the application's web view", async () => {
    setTransport(webkitTransport);
    await expect(invoke("status", {})).rejects.toThrow("the native bridge is not available");
  });
});

describe("events", () => {
  it("registers natively, hands each event to its handler, and unregisters on both sides", async () => {
    const fake = new FakeBridge().install();
    const seen: unknown[] = [];
    const unlisten = await events.navigate.listen((e) => seen.push(e));
    expect(fake.callsOf("plugin:event|listen").map((a) => a.event)).toEqual(["navigate"]);

    fake.emit("navigate", { to: "/?dialog=settings" });
    expect(seen).toEqual([{ event: "navigate", payload: { to: "/?dialog=settings" } }]);

    unlisten();
    unlisten();
    expect(fake.callsOf("plugin:event|unlisten")).toHaveLength(1);
    await vi.waitFor(() => expect(fake.listenerCount("navigate")).toBe(0));
    window.__RULVO_IPC__?.dispatch({ event: "navigate", payload: { to: "/" } });
    expect(seen).toHaveLength(1);
  });

  it("hands a batch to the listeners one event at a time, in order, each to its own listeners", async () => {
    new FakeBridge().install();
    const seen: string[] = [];
    await listen<{ n: number }>("daemon-event", (e) => seen.push(`a${e.payload.n}`));
    await listen<{ n: number }>("daemon-event", (e) => seen.push(`b${e.payload.n}`));
    await listen<{ to: string }>("navigate", (e) => seen.push(e.payload.to));
    window.__RULVO_IPC__?.dispatch([
      { event: "daemon-event", payload: { n: 1 } },
      { event: "navigate", payload: { to: "/" } },
      { event: "not-listened", payload: null },
      { event: "daemon-event", payload: { n: 2 } },
    ]);
    expect(seen).toEqual(["a1", "b1", "/", "a2", "b2"]);
  });

  it("forgets the handler when the native registration fails", async () => {
    const fake = new FakeBridge().install().failCall(0, "plugin:event|listen is not allowed");
    const handler = vi.fn();
    await expect(listen("daemon-event", handler)).rejects.toBe("plugin:event|listen is not allowed");
    window.__RULVO_IPC__?.dispatch({ event: "daemon-event", payload: { type: "keys_changed" } });
    expect(handler).not.toHaveBeenCalled();
    expect(fake.listenerCount("daemon-event")).toBe(0);
  });

  it("keeps delivering to the other handlers when one throws", async () => {
    new FakeBridge().install();
    const second = vi.fn();
    await listen("navigate", () => {
      throw new Error("broken handler");
    });
    await listen("navigate", second);
    const thrown = new Promise((resolve) => {
      const original = queueMicrotask;
      vi.spyOn(globalThis, "queueMicrotask").mockImplementation((task) => {
        original(() => {
          try {
            task();
          } catch (e) {
            resolve(e);
          }
        });
      });
    });
    window.__RULVO_IPC__?.dispatch({ event: "navigate", payload: { to: "/" } });
    expect(second).toHaveBeenCalledOnce();
    await expect(thrown).resolves.toEqual(new Error("broken handler"));
  });
});

describe("command bindings", () => {
  it("sends the argument keys of the command", async () => {
    const fake = new FakeBridge().install().answer("site_update", { id: "a" }).answer("show_main_window", null);
    await commands.siteUpdate("a", { target: "http://127.0.0.1:4000" });
    await commands.showMainWindow(null);
    expect(fake.calls).toEqual([
      { command: "site_update", args: { id: "a", update: { target: "http://127.0.0.1:4000" } } },
      { command: "show_main_window", args: { to: null } },
    ]);
  });

  it("answers a typed result: data on success, the error value on a command's failure", async () => {
    const error = { code: "daemon_down", message: "rulvo daemon is not reachable: not connected" };
    new FakeBridge().install().answerOnce("status", { online: true }, reject(error));
    await expect(commands.status()).resolves.toEqual({ status: "ok", data: { online: true } });
    await expect(commands.status()).resolves.toEqual({ status: "error", error });
  });

  it("lets a failure of the page or bridge pass unchanged, never as a failure-shaped result", async () => {
    const failure = new TypeError("bridge broke");
    new FakeBridge().install().answer("sites", reject(failure));
    await expect(commands.sites()).rejects.toBe(failure);
  });

  it("direct bindings answer the value itself and reject with the raw error value", async () => {
    new FakeBridge().install().answerOnce("app_edition", "direct", reject("unknown command"));
    await expect(commands.appEdition()).resolves.toBe("direct");
    await expect(commands.appEdition()).rejects.toBe("unknown command");
  });
});
