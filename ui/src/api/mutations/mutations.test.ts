import { MutationObserver, type MutationOptions, type QueryClient } from "@tanstack/react-query";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { DomainGroup, LocalCa, Settings } from "../../bindings";
import { useToasts } from "../../lib/toast";
import type { CreateFormValues } from "../../lib/dialog-route";
import { useDialogs } from "../../stores/dialogs";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { testQueryClient } from "../../test/query";
import { makeSite } from "../../test/sites";
import {
  cloudflaredQuery,
  connectionQuery,
  domainsQuery,
  downloadQuery,
  launchAtLoginQuery,
  localCaQuery,
  logsQuery,
  queryKeys,
  settingsQuery,
  sitesQuery,
} from "../queries";
import { cloudflaredInstallMutation, daemonStartMutation, launchAtLoginMutation, revealLogsMutation } from "./app";
import { createRequest, createSiteMutation } from "./create-site";
import { cloudflaredPathMutation, mergeSettings, settingsMutation } from "./settings";
import { siteActions } from "./site-actions";

let fake: FakeBridge;
let queryClient: QueryClient;

beforeEach(() => {
  fake = new FakeBridge().install();
  queryClient = testQueryClient();
  useToasts.setState({ toasts: [] });
  useDialogs.setState({ dialog: null });
});

/** Starts a mutation as a screen would; its failure is the mutation's own business. */
function run<TData, TVariables, TContext>(
  options: MutationOptions<TData, Error, TVariables, TContext>,
  variables: TVariables,
): Promise<unknown> {
  return new MutationObserver(queryClient, options).mutate(variables).catch(() => undefined);
}

const toasts = () => useToasts.getState().toasts.map((t) => [t.tone, t.description]);
const sites = () => queryClient.getQueryData(sitesQuery().queryKey);
const rows = () => sites()?.map((s) => `${s.id} ${s.status} ${s.enabled ? "on" : "off"}`);
const failure = (message: string) => reject({ code: "internal", message });

describe("site changes", () => {
  beforeEach(() => {
    queryClient.setQueryData(sitesQuery().queryKey, [
      makeSite({ id: "a.local" }),
      makeSite({ id: "b.local" }),
      makeSite({ id: "c.local" }),
    ]);
  });

  it("switching off and on quickly sends stop then start, and stores only the start's answer", async () => {
    const stopAnswer = deferred();
    fake.answerOnce("site_stop", stopAnswer.promise).answer("site_start", makeSite({ id: "b.local", requests: 7 }));
    const actions = siteActions(queryClient, "b.local");
    const stopped = run(actions.stop, undefined);
    const started = run(actions.start, undefined);
    await vi.waitFor(() => expect(fake.commands()).toEqual(["site_stop"]));
    expect(rows()).toEqual(["a.local running on", "b.local starting on", "c.local running on"]);

    stopAnswer.resolve(makeSite({ id: "b.local", status: "stopped", enabled: false, requests: 3 }));
    await Promise.all([stopped, started]);
    expect(fake.callsOf("site_stop")).toEqual([{ id: "b.local" }]);
    expect(fake.commands()).toEqual(["site_stop", "site_start"]);
    expect(sites()?.[1]).toEqual(makeSite({ id: "b.local", requests: 7 }));
  });

  it("a failed start with a stop queued behind it shows the error and leaves the stop's change", async () => {
    const startAnswer = deferred();
    fake
      .answerOnce("site_start", startAnswer.promise)
      .answer("site_stop", makeSite({ id: "b.local", status: "stopped" }));
    queryClient.setQueryData(sitesQuery().queryKey, [makeSite({ id: "b.local", status: "stopped", enabled: false })]);
    const actions = siteActions(queryClient, "b.local");
    const started = run(actions.start, undefined);
    await vi.waitFor(() => expect(fake.commands()).toEqual(["site_start"]));
    const stopped = run(actions.stop, undefined);
    await vi.waitFor(() => expect(rows()).toEqual(["b.local stopped off"]));

    startAnswer.resolve(failure("cloudflared crashed"));
    await started;
    expect(rows()).toEqual(["b.local stopped off"]);
    expect(toasts()).toEqual([["error", "cloudflared crashed"]]);
    expect(fake.logged()).toEqual(["5 cloudflared crashed"]);
    await stopped;
  });

  it.each([
    ["start", { status: "starting", enabled: true }],
    ["stop", { status: "stopped", enabled: false }],
    ["update", { target: "http://127.0.0.1:4000", auto_start: false }],
  ] as const)("a failed %s puts the old entry back and refetches the list", async (action, optimistic) => {
    const command = { start: "site_start", stop: "site_stop", update: "site_update" }[action];
    const answer = deferred();
    fake.answerOnce(command, answer.promise).answer("sites", [makeSite({ id: "fresh" })]);
    queryClient.setQueryData(sitesQuery().queryKey, [
      makeSite({ id: "b.local", status: "failed", problem: { code: "network", message: "down" } }),
    ]);
    const actions = siteActions(queryClient, "b.local");
    const done =
      action === "update"
        ? run(actions.update, { target: "http://127.0.0.1:4000", auto_start: false })
        : run(actions[action], undefined);
    await vi.waitFor(() => expect(sites()?.[0]).toMatchObject(optimistic));
    if (action === "start") expect(sites()?.[0]).not.toHaveProperty("problem");

    answer.resolve(failure("no"));
    await done;
    expect(sites()?.[0]?.status).toBe("failed");
    expect(queryClient.getQueryState(queryKeys.sites)?.isInvalidated).toBe(true);
    expect(toasts()).toEqual([["error", "no"]]);
  });

  it("deleting removes the site at once and says so when the daemon agrees", async () => {
    const answer = deferred();
    fake.answerOnce("site_remove", answer.promise);
    queryClient.setQueryData(logsQuery("b.local").queryKey, []);
    const done = run(siteActions(queryClient, "b.local").remove, undefined);
    await vi.waitFor(() => expect(rows()).toEqual(["a.local running on", "c.local running on"]));

    answer.resolve(null);
    await done;
    expect(rows()).toEqual(["a.local running on", "c.local running on"]);
    expect(queryClient.getQueryState(queryKeys.logs("b.local"))).toBeUndefined();
    expect(toasts()).toEqual([["neutral", "Deleted b.local"]]);
  });

  it("a failed deletion puts the site back at its old position", async () => {
    const answer = deferred();
    fake.answerOnce("site_remove", answer.promise);
    const done = run(siteActions(queryClient, "b.local").remove, undefined);
    // Meanwhile another site joins the list.
    await vi.waitFor(() => expect(rows()).toHaveLength(2));
    queryClient.setQueryData(sitesQuery().queryKey, (list) => [...(list ?? []), makeSite({ id: "d.local" })]);
    answer.resolve(failure("busy"));
    await done;
    expect(rows()).toEqual(["a.local running on", "b.local running on", "c.local running on", "d.local running on"]);
    expect(toasts()).toEqual([["error", "busy"]]);
  });

  it("an answer stored for a site absent from the cache starts the list", async () => {
    queryClient.removeQueries({ queryKey: queryKeys.sites });
    fake.answer("site_stop", makeSite({ id: "b.local", status: "stopped" }));
    await run(siteActions(queryClient, "b.local").stop, undefined);
    expect(rows()).toEqual(["b.local stopped on"]);
  });
});

describe("creating a site", () => {
  const values = (fields: Partial<CreateFormValues>): CreateFormValues => ({
    kind: "local",
    name: "myapp",
    zone: "",
    scheme: "http",
    host: "127.0.0.1",
    port: "3000",
    ...fields,
  });
  const trusted: LocalCa = { created: true, trusted: true };

  it.each([
    [
      values({ kind: "quick", name: "ignored" }),
      { kind: "quick", name: null, target: "http://127.0.0.1:3000", auto_start: false },
    ],
    [
      values({ scheme: "https", port: "8443" }),
      { kind: "local", name: "myapp", target: "https://127.0.0.1:8443", auto_start: true },
    ],
    [
      values({ kind: "domain", name: "api", zone: "example.com" }),
      { kind: "domain", name: "api.example.com", target: "http://127.0.0.1:3000", auto_start: true },
    ],
  ])("turns %o into the request %o", (form, request) => {
    expect(createRequest(form)).toEqual(request);
  });

  it("shows a pending row while a listed site has the expected id, and the created site afterwards", async () => {
    const answer = deferred();
    fake.answer("local_ca", trusted).answerOnce("site_create", answer.promise);
    const listed = makeSite({ id: "myapp.local", status: "stopped" });
    queryClient.setQueryData(sitesQuery().queryKey, [listed]);
    const done = run(createSiteMutation(queryClient), { values: values({}), input: values({ name: " MyApp" }) });
    await vi.waitFor(() => expect(sites()).toHaveLength(2));
    const placeholder = sites()?.[1];
    expect(placeholder?.id).toMatch(/^pending-[0-9a-f-]{36}$/);
    expect(placeholder).toMatchObject({ kind: "local", address: "myapp.local", status: "starting", urls: [] });
    expect(sites()?.[0]).toBe(listed);

    answer.resolve(makeSite({ id: "myapp.local", status: "starting" }));
    await done;
    expect(rows()).toEqual(["myapp.local starting on"]);
    expect(toasts()).toEqual([["neutral", "myapp.local is starting"]]);
  });

  it.each([
    ["an address", "a-b.trycloudflare.com", "a-b.trycloudflare.com is starting"],
    ["no address yet", null, "Quick tunnel is starting"],
  ])("shows a quick tunnel as waiting for its address; answered with %s", async (_, address, toasted) => {
    const answer = deferred();
    fake.answerOnce("site_create", answer.promise);
    const done = run(createSiteMutation(queryClient), {
      values: values({ kind: "quick" }),
      input: values({ kind: "quick" }),
    });
    await vi.waitFor(() => expect(sites()).toHaveLength(1));
    expect(sites()?.[0]).toMatchObject({ kind: "quick", status: "starting", auto_start: false });
    expect(sites()?.[0]?.address).toBeUndefined();
    answer.resolve(makeSite({ id: "q1", kind: "quick", address }));
    await done;
    expect(rows()).toEqual(["q1 running on"]);
    expect(fake.commands()).toEqual(["site_create"]);
    expect(toasts()).toEqual([["neutral", toasted]]);
  });

  it("fills a custom domain's account from the cached domains", async () => {
    const groups: DomainGroup[] = [
      {
        account: { id: "acc", name: "Work" },
        key: "work-key",
        zones: [{ id: "z", name: "example.com", account: "Work", account_id: "acc" }],
      },
    ];
    queryClient.setQueryData(domainsQuery().queryKey, groups);
    const answer = deferred();
    fake.answerOnce("site_create", answer.promise);
    const form = values({ kind: "domain", name: "api", zone: "example.com" });
    const done = run(createSiteMutation(queryClient), { values: form, input: form });
    await vi.waitFor(() => expect(sites()).toHaveLength(1));
    expect(sites()?.[0]).toMatchObject({
      id: "api.example.com",
      account: { id: "acc", name: "Work" },
      key: "work-key",
    });
    answer.resolve(makeSite({ id: "api.example.com", kind: "domain" }));
    await done;
  });

  it("keeps the site an event delivered first and drops the placeholder", async () => {
    const answer = deferred();
    fake.answer("local_ca", trusted).answerOnce("site_create", answer.promise);
    queryClient.setQueryData(sitesQuery().queryKey, [makeSite({ id: "myapp.local" })]);
    const done = run(createSiteMutation(queryClient), { values: values({}), input: values({}) });
    await vi.waitFor(() => expect(sites()).toHaveLength(2));
    answer.resolve(makeSite({ id: "myapp.local", requests: 2 }));
    await done;
    expect(sites()).toEqual([makeSite({ id: "myapp.local", requests: 2 })]);
  });

  it("asks the computer to trust the certificate before the first local site", async () => {
    fake
      .answer("local_ca", { created: true, trusted: false })
      .answer("local_ca_trust", trusted)
      .answer("site_create", makeSite({ id: "myapp.local" }));
    await run(createSiteMutation(queryClient), { values: values({}), input: values({}) });
    expect(fake.commands()).toEqual(["local_ca", "local_ca_trust", "site_create"]);
    expect(queryClient.getQueryData(localCaQuery().queryKey)).toEqual(trusted);
  });

  const typed = values({ name: " MyApp ", port: "3000 " });
  const reopened = (message: string) => ({
    kind: "create",
    type: "local",
    draft: { values: typed, error: message },
  });

  // Each step of a local creation fails in turn: the placeholder always goes and the form comes back.
  it.each([
    [0, "local_ca fails", "the local CA is unreadable"],
    [1, "local_ca_trust fails", "Your computer did not trust the local certificate: the local CA is unreadable"],
    [2, "site_create fails", "the local CA is unreadable"],
  ])("a failure at call %i (%s) reopens the form with the message", async (index, _, message) => {
    fake
      .answer("local_ca", { created: true, trusted: false })
      .answer("local_ca_trust", trusted)
      .answer("site_create", makeSite({ id: "myapp.local" }))
      .answer("sites", [])
      .failCall(index, { code: "internal", message: "the local CA is unreadable" });
    queryClient.setQueryData(sitesQuery().queryKey, [makeSite({ id: "other.local" })]);
    await run(createSiteMutation(queryClient), { values: values({}), input: typed });
    expect(sites()?.map((s) => s.id)).not.toContain("myapp.local");
    expect(sites()?.some((s) => s.id.startsWith("pending-"))).toBe(false);
    expect(useDialogs.getState().dialog).toEqual(reopened(message));
    expect(toasts()).toEqual([]);
    expect(fake.logged()).toEqual([]);
    expect(queryClient.getQueryState(queryKeys.sites)?.isInvalidated).toBe(true);
  });

  it("shows an error toast instead while another dialog is open", async () => {
    fake.answer("site_create", failure("quota reached")).answer("sites", []);
    useDialogs.getState().openDialog({ kind: "settings" });
    const form = values({ kind: "quick" });
    await run(createSiteMutation(queryClient), { values: form, input: form });
    expect(useDialogs.getState().dialog).toEqual({ kind: "settings" });
    expect(toasts()).toEqual([["error", "quota reached"]]);
  });
});

describe("settings", () => {
  const saved: Settings = {
    notify_on_down: true,
    use_system_cloudflared: false,
    cloudflared_path: "/opt/cf",
    usage_counts: true,
    auto_install_updates: false,
  };
  const { cloudflared_path: _path, ...withoutPath } = saved;

  beforeEach(() => {
    queryClient.setQueryData(settingsQuery().queryKey, saved);
  });

  it("merges a change and leaves out a path that is null", () => {
    expect(mergeSettings(saved, { notify_on_down: false })).toEqual({ ...saved, notify_on_down: false });
    expect(mergeSettings(saved, { cloudflared_path: null })).toStrictEqual(withoutPath);
  });

  it("sends two quick changes in order, the second carrying both, and stores only the last answer", async () => {
    const first = deferred();
    const second = deferred();
    fake.answerOnce("settings_set", first.promise, second.promise).answer("cloudflared_info", { source: "managed" });
    const a = run(settingsMutation(queryClient), { notify_on_down: false });
    await vi.waitFor(() => expect(fake.commands()).toEqual(["settings_set"]));
    const b = run(settingsMutation(queryClient), { use_system_cloudflared: true });
    await vi.waitFor(() =>
      expect(queryClient.getQueryData(settingsQuery().queryKey)?.use_system_cloudflared).toBe(true),
    );
    const both = { ...saved, notify_on_down: false, use_system_cloudflared: true };
    expect(queryClient.getQueryData(settingsQuery().queryKey)).toEqual(both);
    expect(fake.callsOf("settings_set")[0]).toEqual({ settings: { ...saved, notify_on_down: false } });

    first.resolve({ ...saved, notify_on_down: false, usage_counts: true });
    await a;
    expect(queryClient.getQueryData(settingsQuery().queryKey)).toEqual(both);
    await vi.waitFor(() => expect(fake.callsOf("settings_set")).toHaveLength(2));
    expect(fake.callsOf("settings_set")[1]).toEqual({ settings: both });

    second.resolve({ ...both, usage_counts: true });
    await b;
    expect(queryClient.getQueryData(settingsQuery().queryKey)).toEqual({ ...both, usage_counts: true });
    expect(queryClient.getQueryState(queryKeys.cloudflared)).toBeUndefined();
  });

  it("a failure of the second change restores the settings as the first left them and fetches them again", async () => {
    const second = deferred();
    fake
      .answerOnce("settings_set", { ...saved, notify_on_down: false }, second.promise)
      .answer("settings_get", { ...saved, notify_on_down: false });
    const a = run(settingsMutation(queryClient), { notify_on_down: false });
    await vi.waitFor(() => expect(fake.commands()).toEqual(["settings_set"]));
    const b = run(settingsMutation(queryClient), { use_system_cloudflared: true });
    await a;
    second.resolve(failure("disk full"));
    await b;
    expect(queryClient.getQueryData(settingsQuery().queryKey)).toEqual({ ...saved, notify_on_down: false });
    expect(queryClient.getQueryState(queryKeys.settings)?.isInvalidated).toBe(true);
    expect(toasts()).toEqual([["error", "disk full"]]);
  });

  it("fetches the settings once before a change when none are cached", async () => {
    queryClient.removeQueries({ queryKey: queryKeys.settings });
    fake.answer("settings_get", saved).answer("settings_set", (args: { settings: Settings }) => args.settings);
    await run(settingsMutation(queryClient), { notify_on_down: false });
    expect(fake.commands()).toEqual(["settings_get", "settings_set"]);
    expect(queryClient.getQueryData(settingsQuery().queryKey)).toEqual({ ...saved, notify_on_down: false });
  });

  it("choosing the managed cloudflared sends null and shows the settings without a path at once", async () => {
    const answer = deferred();
    fake.answerOnce("cloudflared_use", answer.promise).answer("settings_get", saved);
    const done = run(cloudflaredPathMutation(queryClient), null);
    await vi.waitFor(() => expect(fake.commands()).toEqual(["cloudflared_use"]));
    expect(fake.callsOf("cloudflared_use")).toEqual([{ path: null }]);
    expect(queryClient.getQueryData(settingsQuery().queryKey)).toStrictEqual(withoutPath);
    answer.resolve({ source: "managed", below_minimum: false });
    await done;
    expect(queryClient.getQueryData(cloudflaredQuery().queryKey)).toEqual({ source: "managed", below_minimum: false });
    expect(queryClient.getQueryState(queryKeys.settings)?.isInvalidated).toBe(true);
  });

  it("a failed cloudflared choice restores the settings", async () => {
    fake.answer("cloudflared_use", failure("not executable")).answer("settings_get", saved);
    await run(cloudflaredPathMutation(queryClient), "/tmp/cf");
    expect(queryClient.getQueryData(settingsQuery().queryKey)).toEqual(saved);
    expect(toasts()).toEqual([["error", "not executable"]]);
  });
});

describe("the remaining mutations", () => {
  it.each([
    [
      "with a version",
      { source: "managed", version: "2024.6.0", below_minimum: false },
      "cloudflared 2024.6.0 is ready",
    ],
    ["without a version", { source: "managed", below_minimum: false }, "cloudflared  is ready"],
  ])("installing cloudflared %s stores it, says so and clears the progress", async (_, info, text) => {
    fake.answer("cloudflared_install", info);
    queryClient.setQueryData(downloadQuery().queryKey, { downloaded: 5, total: 10 });
    await run(cloudflaredInstallMutation(queryClient), undefined);
    expect(queryClient.getQueryData(cloudflaredQuery().queryKey)).toEqual(info);
    expect(queryClient.getQueryData(downloadQuery().queryKey)).toBeNull();
    expect(toasts()).toEqual([["success", text]]);
  });

  it("a failed cloudflared install clears the progress and shows the error", async () => {
    fake.answer("cloudflared_install", failure("download failed"));
    queryClient.setQueryData(downloadQuery().queryKey, { downloaded: 5 });
    await run(cloudflaredInstallMutation(queryClient), undefined);
    expect(queryClient.getQueryData(downloadQuery().queryKey)).toBeNull();
    expect(toasts()).toEqual([["error", "download failed"]]);
  });

  it("starting the daemon shows connecting at once and restores the former state on failure", async () => {
    const answer = deferred();
    fake.answerOnce("daemon_start", answer.promise);
    const down = { state: "down" as const, error: "The daemon connection closed" };
    queryClient.setQueryData(connectionQuery().queryKey, down);
    const done = run(daemonStartMutation(queryClient), undefined);
    expect(queryClient.getQueryData(connectionQuery().queryKey)).toEqual({ state: "connecting", error: null });
    answer.resolve(reject({ code: "not_found", message: "The rulvo binary was not found" }));
    await done;
    expect(queryClient.getQueryData(connectionQuery().queryKey)).toEqual(down);
    expect(toasts()).toEqual([["error", "The rulvo binary was not found"]]);
  });

  it("revealing the logs reports a failure", async () => {
    fake.answer("reveal_daemon_logs", failure("no file browser"));
    await run(revealLogsMutation(), undefined);
    expect(toasts()).toEqual([["error", "no file browser"]]);
  });

  it.each([
    [true, "plugin:autostart|enable", null, true, []],
    [false, "plugin:autostart|disable", null, false, []],
    [
      true,
      "plugin:autostart|enable",
      reject("launch agent not writable"),
      false,
      [["error", "launch agent not writable"]],
    ],
  ])("switching open at login %s calls %s", async (on, operation, answer, shown, expectedToasts) => {
    const result = deferred();
    fake.answerOnce(operation, result.promise).answer("plugin:autostart|is_enabled", false);
    queryClient.setQueryData(launchAtLoginQuery().queryKey, !on);
    const done = run(launchAtLoginMutation(queryClient), on);
    await vi.waitFor(() => expect(queryClient.getQueryData(launchAtLoginQuery().queryKey)).toBe(on));
    result.resolve(answer);
    await done;
    expect(queryClient.getQueryData(launchAtLoginQuery().queryKey)).toBe(shown);
    expect(queryClient.getQueryState(queryKeys.launchAtLogin)?.isInvalidated).toBe(true);
    expect(toasts()).toEqual(expectedToasts);
  });
});
