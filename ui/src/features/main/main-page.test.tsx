import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { downloadQuery, queryKeys, sitesQuery } from "../../api/queries";
import type { CloudflaredInfo, ConnectionState, DownloadProgress, Site } from "../../bindings";
import type { HostedDialogProps } from "../../lib/dialog-route";
import { useToasts } from "../../lib/toast";
import { useDialogs } from "../../stores/dialogs";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { makeSite, makeStatus, managedCloudflared } from "../../test/sites";
import { mountPage, type PageSlots } from "../../test/mount-page";

let fake: FakeBridge;

const managed = managedCloudflared;

type Daemon = {
  state?: ConnectionState;
  online?: boolean;
  cloudflared?: CloudflaredInfo;
  sites?: Site[] | Promise<Site[]>;
  download?: DownloadProgress;
};

beforeEach(() => {
  fake = new FakeBridge().install();
  useDialogs.setState({ dialog: null });
  useToasts.setState({ toasts: [] });
  localStorage.clear();
});

async function openMain(daemon: Daemon = {}, path = "/", slots?: PageSlots) {
  fake
    .answer("daemon_connection", { state: daemon.state ?? "connected", error: null })
    .answer("status", makeStatus({ online: daemon.online ?? true }))
    .answer("cloudflared_info", daemon.cloudflared ?? managed)
    .answer("sites", () => daemon.sites ?? []);
  const page = await mountPage(path, {
    slots,
    before: (page) => {
      if (daemon.download) page.queryClient.setQueryData(downloadQuery().queryKey, daemon.download);
    },
  });
  await screen.findByRole("banner");
  return { page, user: userEvent.setup() };
}

// The site groups, not the toast stack's region.
const groupRegions = () => screen.queryAllByRole("region").filter((r) => r.hasAttribute("aria-labelledby"));
const alerts = () => screen.queryAllByRole("alert").map((a) => a.textContent);
const toasts = () => useToasts.getState().toasts.map((t) => [t.tone, t.description]);
const daemonDown = "Rulvo stopped running in the background, so your addresses are offline.Start againShow log";
const offline = "You are offline. Public addresses come back when you reconnect.";
const missing = "cloudflared is missing, so quick tunnels and custom domains cannot start.";
const missingInfo: CloudflaredInfo = { source: "missing", below_minimum: false };

describe("status banners", () => {
  it.each<[string, Daemon, string[]]>([
    ["down, whatever else holds", { state: "down", online: false, cloudflared: missingInfo }, [daemonDown]],
    ["connecting", { state: "connecting", online: false, cloudflared: missingInfo }, []],
    ["offline over a download", { online: false, download: { downloaded: 1, total: 2 } }, [offline]],
    [
      "a download over missing",
      { cloudflared: missingInfo, download: { downloaded: 1, total: 200 } },
      ["Downloading cloudflared · 1%"],
    ],
    ["a download of unknown size", { download: { downloaded: 1, total: 0 } }, ["Downloading cloudflared…"]],
    ["cloudflared missing", { cloudflared: missingInfo }, [`${missing}Download`]],
    [
      "cloudflared missing with one on the system",
      { cloudflared: { ...missingInfo, system_path: "/usr/bin/cloudflared" } },
      [`${missing}DownloadUse the one on this computer`],
    ],
    ["all well", {}, []],
  ])("%s", async (_, daemon, banners) => {
    await openMain(daemon);
    await waitFor(() => expect(alerts()).toEqual(banners));
  });

  it("shows the download's progress on its bar, indeterminate without a total", async () => {
    const { page } = await openMain({ download: { downloaded: 50, total: 200 } });
    const bar = await screen.findByRole("progressbar", { name: "Downloading cloudflared" });
    expect(bar).toHaveAttribute("aria-valuenow", "25");
    act(() => {
      page.queryClient.setQueryData(downloadQuery().queryKey, { downloaded: 60 });
    });
    await waitFor(() => expect(bar).toHaveAttribute("data-state", "indeterminate"));
    expect(bar).not.toHaveAttribute("aria-valuenow");
  });

  it("starts the daemon again, going back to down with an error toast when it fails", async () => {
    const started = deferred();
    fake.answer("daemon_start", () => started.promise);
    const { user } = await openMain({ state: "down" });
    await user.click(await screen.findByRole("button", { name: "Start again" }));
    await waitFor(() => expect(alerts()).toEqual([]));
    started.resolve(reject({ code: "daemon_down", message: "The daemon did not start" }));
    await waitFor(() => expect(alerts()).toEqual([daemonDown]));
    expect(toasts()).toEqual([["error", "The daemon did not start"]]);
  });

  it("opens the daemon's log folder", async () => {
    fake.answer("reveal_daemon_logs", null);
    const { user } = await openMain({ state: "down" });
    await user.click(await screen.findByRole("button", { name: "Show log" }));
    await waitFor(() => expect(fake.callsOf("reveal_daemon_logs")).toEqual([{}]));
  });

  it("downloads cloudflared, the button reading Downloading… until it is done", async () => {
    const installed = deferred();
    fake.answer("cloudflared_install", () => installed.promise);
    const { user } = await openMain({ cloudflared: missingInfo });
    await user.click(await screen.findByRole("button", { name: "Download" }));
    expect(await screen.findByRole("button", { name: "Downloading…" })).toBeDisabled();
    installed.resolve(managed);
    await waitFor(() => expect(alerts()).toEqual([]));
    expect(toasts()).toEqual([["success", "cloudflared 2025.1.0 is ready"]]);
  });

  it("switches to the system's cloudflared through the settings", async () => {
    const settings = { notify_on_down: true, use_system_cloudflared: false, usage_counts: true };
    fake.answer("settings_get", settings).answer("settings_set", (args: Record<string, unknown>) => args.settings);
    const { user } = await openMain({ cloudflared: { ...missingInfo, system_path: "/usr/bin/cloudflared" } });
    await user.click(await screen.findByRole("button", { name: "Use the one on this computer" }));
    await waitFor(() => expect(fake.callsOf("settings_set")).toHaveLength(1));
    expect(fake.callsOf("settings_set")[0]).toMatchObject({ settings: { use_system_cloudflared: true } });
  });
});

const acme = { id: "acc-1", name: "Acme" };
const zeta = { id: "acc-2", name: "Zeta" };

describe("site list", () => {
  it("groups the sites by kind and account in their order, rows in the cached order", async () => {
    await openMain({
      sites: [
        makeSite({ id: "z.example.com", kind: "domain", account: zeta }),
        makeSite({ id: "b.local" }),
        makeSite({ id: "q1", kind: "quick", address: "q1.trycloudflare.com", urls: ["https://q1.trycloudflare.com"] }),
        makeSite({ id: "a.acme.com", kind: "domain", account: acme }),
        makeSite({ id: "a.local" }),
      ],
    });
    await screen.findByText("b.local");
    const groups = groupRegions().map((region) => ({
      heading: region.getAttribute("aria-labelledby"),
      rows: within(region)
        .getAllByRole("listitem")
        .map((row) => row.querySelector(".site-row-name")?.textContent),
    }));
    expect(groups).toEqual([
      { heading: "group-local", rows: ["b.local", "a.local"] },
      { heading: "group-quick", rows: ["q1.trycloudflare.com"] },
      { heading: "group-account-acc-1", rows: ["a.acme.com"] },
      { heading: "group-account-acc-2", rows: ["z.example.com"] },
    ]);
    expect(screen.getByRole("heading", { name: "Quick tunnels random public links" })).toBeInTheDocument();
  });

  it("shows each status's line and follows the daemon's site events", async () => {
    await openMain({
      sites: [
        makeSite({ id: "a.local", status: "starting" }),
        makeSite({ id: "b.local", status: "failed", problem: { code: "network", message: "Port 3000 refused" } }),
        makeSite({ id: "c.local", status: "stopped", problem: { code: "network", message: "old news" } }),
        makeSite({ id: "q1", kind: "quick", address: null, status: "running" }),
      ],
    });
    const line = (name: string) =>
      screen.getByText(name).closest(".site-row")?.querySelector(".site-row-status")?.textContent;
    await screen.findByText("a.local");
    expect(["a.local", "b.local", "c.local", "Waiting for an address…"].map(line)).toEqual([
      "Starting…",
      "Port 3000 refused",
      "Stopped",
      "Public",
    ]);
    act(() => fake.emit("daemon-event", { type: "site_changed", data: makeSite({ id: "a.local" }) }));
    await waitFor(() => expect(line("a.local")).toBe("http · open from any device on this network"));
    const target = screen.getByText("a.local").closest(".site-row")?.querySelector(".site-row-target");
    expect([target?.textContent, target?.getAttribute("title")]).toEqual(["→ 127.0.0.1:3000", "http://127.0.0.1:3000"]);
  });

  it("opens a site's details from its row", async () => {
    const { user } = await openMain({ sites: [makeSite({ id: "a.local" })] });
    await user.click(await screen.findByText("a.local"));
    expect(useDialogs.getState().dialog).toEqual({ kind: "detail", id: "a.local" });
  });

  it("shows neither list nor empty state before the list arrives, and Create tunnel in the header", async () => {
    const sites = deferred<Site[]>();
    await openMain({ sites: sites.promise });
    expect(screen.getByRole("button", { name: "Create tunnel" })).toBeInTheDocument();
    expect(screen.queryByText("No tunnels yet")).toBeNull();
    expect(groupRegions()).toEqual([]);
    act(() => sites.resolve([]));
    expect(await screen.findByText("No tunnels yet")).toBeInTheDocument();
  });

  it("shows the empty state with its own Create tunnel once an empty list arrives", async () => {
    localStorage.setItem("rulvo.welcome", '{"on":true}');
    const { user } = await openMain({ sites: [] });
    expect(await screen.findByRole("heading", { name: "No tunnels yet" })).toBeInTheDocument();
    const create = screen.getAllByRole("button", { name: "Create tunnel" });
    expect(create).toHaveLength(1);
    await user.click(create[0] as HTMLElement);
    expect(useDialogs.getState().dialog).toEqual({ kind: "create" });
  });

  it("shows nothing in the list area when the list fails", async () => {
    fake.answer("sites", reject({ code: "daemon_down", message: "down" }));
    const page = await mountPage("/");
    fake.answer("daemon_connection", { state: "down", error: null });
    await screen.findByRole("banner");
    await waitFor(() => expect(page.queryClient.getQueryState(queryKeys.sites)?.status).toBe("error"));
    expect(screen.queryByText("No tunnels yet")).toBeNull();
    expect(screen.getByRole("button", { name: "Create tunnel" })).toBeInTheDocument();
  });
});

describe("switches", () => {
  it.each([
    ["off", true, "site_stop"],
    ["on", false, "site_start"],
  ] as const)("switching %s rolls back with the daemon's message when it fails", async (_, enabled, command) => {
    const answer = deferred();
    fake.answer(command, () => answer.promise);
    const { user } = await openMain({ sites: [makeSite({ id: "a.local", enabled })] });
    const toggle = await screen.findByRole("switch", { name: "a.local on" });
    await user.click(toggle);
    expect(toggle).toHaveAttribute("aria-checked", String(!enabled));
    answer.resolve(reject({ code: "network", message: "Port 3000 refused" }));
    await waitFor(() => expect(toggle).toHaveAttribute("aria-checked", String(enabled)));
    expect(toasts()).toEqual([["error", "Port 3000 refused"]]);
  });

  it("keeps the switch where the daemon's answer puts it", async () => {
    fake.answer("site_stop", makeSite({ id: "a.local", enabled: false, status: "stopped" }));
    const { user } = await openMain({ sites: [makeSite({ id: "a.local" })] });
    const toggle = await screen.findByRole("switch", { name: "a.local on" });
    await user.click(toggle);
    await waitFor(() => expect(fake.callsOf("site_stop")).toEqual([{ id: "a.local" }]));
    await waitFor(() => expect(screen.getByText("Stopped")).toBeInTheDocument());
    expect(toggle).toHaveAttribute("aria-checked", "false");
  });

  it("restarts a site by stopping, then starting it", async () => {
    const stopped = deferred();
    fake.answer("site_stop", () => stopped.promise).answer("site_start", makeSite({ id: "a.local" }));
    const { user } = await openMain({ sites: [makeSite({ id: "a.local" })] });
    await user.click(await screen.findByRole("button", { name: "More for a.local" }));
    await user.click(screen.getByRole("menuitem", { name: "Restart" }));
    await waitFor(() => expect(fake.commands().filter((c) => c.startsWith("site_"))).toEqual(["site_stop"]));
    stopped.resolve(makeSite({ id: "a.local", status: "stopped", enabled: false }));
    await waitFor(() =>
      expect(fake.commands().filter((c) => c.startsWith("site_"))).toEqual(["site_stop", "site_start"]),
    );
  });
});

describe("dialogs", () => {
  it("renders nothing for a dialog kind without a dialog, and a hosted one until it asks to close", async () => {
    function Probe({ descriptor, onOpenChange }: HostedDialogProps<"qr">) {
      return (
        <div role="dialog" aria-label={`QR ${descriptor.id}`}>
          <button type="button" onClick={() => onOpenChange(false)}>
            Done
          </button>
        </div>
      );
    }
    const { user } = await openMain({}, "/?dialog=settings", { dialogs: { qr: Probe } });
    await waitFor(() => expect(useDialogs.getState().dialog).toEqual({ kind: "settings" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    act(() => fake.emit("navigate", { to: "/?dialog=qr&id=a%26b.local" }));
    expect(await screen.findByRole("dialog", { name: "QR a&b.local" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Done" }));
    expect(useDialogs.getState().dialog).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens a deep link once per navigate event and clears the address", async () => {
    const { page } = await openMain();
    await waitFor(() => expect(fake.listenerCount("navigate")).toBe(1));
    act(() => fake.emit("navigate", { to: "/?dialog=detail&id=myapp.local&edit=true" }));
    await waitFor(() =>
      expect(useDialogs.getState().dialog).toEqual({ kind: "detail", id: "myapp.local", edit: true }),
    );
    await waitFor(() => expect(page.router.state.location.searchStr).toBe(""));
    act(() => useDialogs.getState().openDialog({ kind: "keys" }));
    // A re-render of the page with the address cleared opens nothing again.
    act(() => {
      page.queryClient.setQueryData(sitesQuery().queryKey, [makeSite({ id: "x.local" })]);
    });
    await screen.findByText("x.local");
    expect(useDialogs.getState().dialog).toEqual({ kind: "keys" });
  });

  it.each([
    ["API keys", { kind: "keys" }],
    ["Settings", { kind: "settings" }],
    ["Create tunnel", { kind: "create" }],
  ])("the header's %s opens %o", async (name, dialog) => {
    const { user } = await openMain({ sites: [makeSite({ id: "a.local" })] });
    await screen.findByText("a.local");
    await user.click(screen.getByRole("button", { name }));
    expect(useDialogs.getState().dialog).toEqual(dialog);
  });
});
