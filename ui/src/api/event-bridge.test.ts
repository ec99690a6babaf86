import { MutationObserver, type QueryClient } from "@tanstack/react-query";
import { beforeEach, describe, expect, it } from "vitest";

import type { CloudflaredInfo, DaemonEvent, DaemonStatus, LocalCa, LogLine, Settings, Site } from "../bindings";
import { useToasts } from "../lib/toast";
import { testQueryClient } from "../test/query";
import { makeSite } from "../test/sites";
import { actionText, applyConnection, applyDaemonEvent } from "./event-bridge";
import { appendLogLines } from "./logs";
import {
  connectionQuery,
  editionQuery,
  domainsQuery,
  downloadQuery,
  keysQuery,
  logsQuery,
  queryKeys,
  sitesQuery,
  statusQuery,
} from "./queries";

const status = { online: true, cloudflared: { source: "missing", below_minimum: false } } as DaemonStatus;
const managed: CloudflaredInfo = { source: "managed", version: "2024.6.0", below_minimum: false };
const settings: Settings = {
  notify_on_down: true,
  use_system_cloudflared: false,
  usage_counts: true,
  auto_install_updates: false,
};
const localCa: LocalCa = { created: true, trusted: true };
const line = (message: string, at = "2024-06-15T12:00:00Z", source = "a.local"): LogLine => ({
  at,
  level: "info",
  source,
  message,
});

let queryClient: QueryClient;

beforeEach(() => {
  queryClient = testQueryClient();
  useToasts.setState({ toasts: [] });
});

const data = (key: readonly unknown[]) => queryClient.getQueryData(key);
const cached = (key: readonly unknown[]) => queryClient.getQueryState(key) !== undefined;
const invalidated = (key: readonly unknown[]) => queryClient.getQueryState(key)?.isInvalidated ?? false;

describe("daemon events into a filled cache", () => {
  beforeEach(() => {
    queryClient.setQueryData(sitesQuery().queryKey, [makeSite({ id: "a.local" }), makeSite({ id: "b.local" })]);
    queryClient.setQueryData(statusQuery().queryKey, status);
    queryClient.setQueryData(logsQuery("a.local").queryKey, [line("one")]);
    queryClient.setQueryData(keysQuery().queryKey, []);
    queryClient.setQueryData(domainsQuery().queryKey, []);
    queryClient.setQueryData(downloadQuery().queryKey, { downloaded: 10, total: 100 });
    queryClient.setQueryData(connectionQuery().queryKey, { state: "connected", error: null });
  });

  const ids = () => (data(queryKeys.sites) as Site[]).map((s) => `${s.id}:${s.status}`);

  it.each<[string, DaemonEvent, () => void]>([
    [
      "site_changed of a listed site replaces it in place",
      { type: "site_changed", data: makeSite({ id: "a.local", status: "stopped" }) },
      () => expect(ids()).toEqual(["a.local:stopped", "b.local:running"]),
    ],
    [
      "site_changed of a new site appends it",
      { type: "site_changed", data: makeSite({ id: "c.local", status: "starting" }) },
      () => expect(ids()).toEqual(["a.local:running", "b.local:running", "c.local:starting"]),
    ],
    [
      "site_removed drops the site and its log",
      { type: "site_removed", data: { id: "a.local" } },
      () => {
        expect(ids()).toEqual(["b.local:running"]);
        expect(cached(queryKeys.logs("a.local"))).toBe(false);
      },
    ],
    [
      "log appends a line to its site's log",
      { type: "log", data: line("two") },
      () => expect(data(queryKeys.logs("a.local"))).toEqual([line("one"), line("two")]),
    ],
    [
      "log drops a line equal but for its level",
      { type: "log", data: { ...line("one"), level: "error" } },
      () => expect(data(queryKeys.logs("a.local"))).toEqual([line("one")]),
    ],
    [
      "download_progress stores the progress",
      { type: "download_progress", data: { downloaded: 50, total: 100 } },
      () => expect(data(queryKeys.download)).toEqual({ downloaded: 50, total: 100 }),
    ],
    [
      "cloudflared_changed stores it, clears the download and patches the status",
      { type: "cloudflared_changed", data: managed },
      () => {
        expect(data(queryKeys.cloudflared)).toEqual(managed);
        expect(data(queryKeys.download)).toBeNull();
        expect(data(queryKeys.status)).toEqual({ ...status, cloudflared: managed });
      },
    ],
    [
      "keys_changed invalidates keys, domains and sites",
      { type: "keys_changed" },
      () => {
        expect([queryKeys.keys, queryKeys.domains, queryKeys.sites].map(invalidated)).toEqual([true, true, true]);
        expect(invalidated(queryKeys.status)).toBe(false);
      },
    ],
    [
      "settings_changed stores the settings",
      { type: "settings_changed", data: settings },
      () => expect(data(queryKeys.settings)).toEqual(settings),
    ],
    [
      "local_ca_changed stores the certificate state",
      { type: "local_ca_changed", data: localCa },
      () => expect(data(queryKeys.localCa)).toEqual(localCa),
    ],
    [
      "online patches the status",
      { type: "online", data: { online: false } },
      () => expect(data(queryKeys.status)).toEqual({ ...status, online: false }),
    ],
    [
      "daemon_stopping shows the connection down without invalidating anything",
      { type: "daemon_stopping" },
      () => {
        expect(data(queryKeys.connection)).toEqual({ state: "down", error: "Rulvo is stopping" });
        expect(
          queryClient
            .getQueryCache()
            .findAll()
            .some((q) => q.state.isInvalidated),
        ).toBe(false);
      },
    ],
  ])("%s", (_, event, check) => {
    applyDaemonEvent(queryClient, event);
    check();
  });

  it("drops a site_changed while the site's removal is pending", () => {
    queryClient.setQueryData(sitesQuery().queryKey, [makeSite({ id: "b.local" })]);
    void new MutationObserver(queryClient, {
      mutationKey: ["site", "a.local", "remove"],
      mutationFn: () => new Promise(() => undefined),
    }).mutate();
    applyDaemonEvent(queryClient, { type: "site_changed", data: makeSite({ id: "a.local" }) });
    expect(ids()).toEqual(["b.local:running"]);
  });

  it("ignores an event type it does not know", () => {
    const before = queryClient
      .getQueryCache()
      .findAll()
      .map((q) => q.state.data);
    applyDaemonEvent(queryClient, { type: "teapot" } as unknown as DaemonEvent);
    expect(
      queryClient
        .getQueryCache()
        .findAll()
        .map((q) => q.state.data),
    ).toEqual(before);
  });
});

describe("daemon events into an empty cache", () => {
  it.each<[string, DaemonEvent, readonly unknown[]]>([
    [
      "site_changed leaves the site list unfetched",
      { type: "site_changed", data: makeSite({ id: "a" }) },
      queryKeys.sites,
    ],
    ["site_removed leaves the site list unfetched", { type: "site_removed", data: { id: "a" } }, queryKeys.sites],
    ["log stores nothing for a log that is not cached", { type: "log", data: line("x") }, queryKeys.logs("a.local")],
    ["online leaves the status uncached", { type: "online", data: { online: true } }, queryKeys.status],
    [
      "cloudflared_changed leaves the status uncached",
      { type: "cloudflared_changed", data: managed },
      queryKeys.status,
    ],
  ])("%s", (_, event, key) => {
    applyDaemonEvent(queryClient, event);
    expect(data(key)).toBeUndefined();
  });
});

describe("action toasts", () => {
  it.each([
    [{ kind: "cli" }, "stopped myapp.local", "stopped from CLI: myapp.local"],
    [{ kind: "cli", name: "" }, "restarted", "restarted from CLI"],
    [{ kind: "cli", name: "claude" }, "created a site for you", "created by claude: a site for you"],
    [{ kind: "daemon" }, "restarted cloudflared", "restarted by the daemon: cloudflared"],
  ] as const)("%o doing %j reads %j", (by, description, text) => {
    expect(actionText(by, description)).toBe(text);
    applyDaemonEvent(queryClient, { type: "action", data: { by, description } });
    expect(useToasts.getState().toasts.map((t) => [t.description, t.tone])).toEqual([[text, "neutral"]]);
    expect(queryClient.getQueryCache().findAll()).toEqual([]);
  });

  it("shows nothing for the desktop's own actions", () => {
    applyDaemonEvent(queryClient, { type: "action", data: { by: { kind: "desktop" }, description: "stopped a" } });
    expect(useToasts.getState().toasts).toEqual([]);
  });
});

describe("connection changes", () => {
  beforeEach(() => {
    queryClient.setQueryData(sitesQuery().queryKey, []);
    queryClient.setQueryData(editionQuery().queryKey, "direct");
    queryClient.setQueryData(downloadQuery().queryKey, { downloaded: 1 });
  });

  const anyInvalidated = () =>
    queryClient
      .getQueryCache()
      .findAll()
      .some((q) => q.state.isInvalidated);

  it.each([
    ["connecting", "connected", true],
    [undefined, "connected", true],
    ["down", "connected", true],
    ["connected", "connected", false],
    ["connected", "down", false],
    ["down", "connecting", false],
  ] as const)("%s to %s invalidates everything but the connection: %s", (before, after, everything) => {
    if (before) queryClient.setQueryData(connectionQuery().queryKey, { state: before, error: null });
    applyConnection(queryClient, { state: after, error: null });
    expect(data(queryKeys.connection)).toEqual({ state: after, error: null });
    expect(anyInvalidated()).toBe(everything);
    expect(invalidated(queryKeys.sites)).toBe(everything);
    expect(invalidated(queryKeys.download)).toBe(everything);
    expect(invalidated(queryKeys.connection)).toBe(false);
  });
});

describe("log merging", () => {
  const lines = (count: number, from = 1) => Array.from({ length: count }, (_, i) => line(`line ${from + i}`));

  it("keeps the last lines when a batch goes past the limit", () => {
    const merged = appendLogLines(lines(50), [line("line 51")], 50);
    expect(merged).toHaveLength(50);
    expect(merged[0]?.message).toBe("line 2");
    expect(merged[49]?.message).toBe("line 51");
  });

  it("drops repeats within the batch and against the cached lines", () => {
    const cachedLines = [line("a"), line("b")];
    expect(
      appendLogLines(cachedLines, [line("b"), line("c"), line("c"), line("c", "2024-06-15T12:00:01Z")], 50),
    ).toEqual([line("a"), line("b"), line("c"), line("c", "2024-06-15T12:00:01Z")]);
  });

  it("keeps the cached list itself when nothing new arrives", () => {
    const cachedLines = [line("a")];
    expect(appendLogLines(cachedLines, [line("a")], 50)).toBe(cachedLines);
  });

  it("looks for repeats only among the newest 500 cached lines", () => {
    const cachedLines = lines(501);
    expect(appendLogLines(cachedLines, [line("line 1"), line("line 2")], 1000).slice(-1)).toEqual([line("line 1")]);
  });
});
