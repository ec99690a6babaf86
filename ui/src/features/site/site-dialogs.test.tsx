import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createElement, type ComponentType } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { appendLogLine } from "../../api/logs";
import { queryKeys } from "../../api/queries";
import type { LogLine, Site } from "../../bindings";
import type { HostedDialogProps } from "../../lib/dialog-route";
import { useToasts } from "../../lib/toast";
import type { DialogDescriptor } from "../../lib/dialog-route";
import { useDialogs } from "../../stores/dialogs";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { testQueryClient, withQueryClient } from "../../test/query";
import { installRasterCanvas, readPng } from "../../test/raster-canvas";
import { makeSite } from "../../test/sites";
import { DeleteDialog } from "./delete-dialog";
import { QrSiteDialog } from "./qr-dialog";
import { SiteDetailDialog } from "./site-detail-dialog";

let fake: FakeBridge;

const table = { detail: SiteDetailDialog, qr: QrSiteDialog, delete: DeleteDialog } as unknown as Record<
  string,
  ComponentType<HostedDialogProps<DialogDescriptor["kind"]>>
>;

function Host() {
  const dialog = useDialogs((state) => state.dialog);
  const closeDialog = useDialogs((state) => state.closeDialog);
  const Dialog = dialog && table[dialog.kind];
  if (!dialog || !Dialog) return null;
  const key = dialog.kind === "detail" ? `detail:${dialog.id}` : dialog.kind;
  return createElement(Dialog, { key, descriptor: dialog, onOpenChange: (open) => !open && closeDialog() });
}

type Daemon = { sites?: Site[] | Promise<Site[]>; logs?: unknown; follow?: unknown; connected?: boolean };

function open(descriptor: DialogDescriptor, daemon: Daemon = {}) {
  fake
    .answer("sites", () => daemon.sites ?? [])
    .answer("daemon_connection", { state: daemon.connected === false ? "down" : "connected", error: null })
    .answer("logs", daemon.logs ?? [])
    .answer("logs_follow", daemon.follow ?? 7)
    .answer("logs_unfollow", null);
  const queryClient = testQueryClient();
  act(() => useDialogs.getState().openDialog(descriptor));
  const view = render(<Host />, { wrapper: withQueryClient(queryClient) });
  return { queryClient, view, user: userEvent.setup() };
}

const toasts = () => useToasts.getState().toasts.map((t) => [t.tone, t.description]);
const listed = (queryClient: ReturnType<typeof testQueryClient>) =>
  queryClient.getQueryData<Site[]>(queryKeys.sites)?.map((s) => s.id);

const local = makeSite({ id: "myapp.local", urls: ["https://myapp.local", "http://myapp.local"] });
const quickWaiting = makeSite({ id: "quick-1", kind: "quick", address: null, urls: [], status: "starting" });
const quick = makeSite({
  id: "quick-2",
  kind: "quick",
  address: "amber-brisk.trycloudflare.com",
  urls: ["https://amber-brisk.trycloudflare.com"],
});
const domain = makeSite({
  id: "shop.acme.dev",
  kind: "domain",
  urls: ["https://shop.acme.dev"],
  account: { id: "acc", name: "Acme" },
});
const failed = makeSite({
  id: "api.studio.io",
  kind: "domain",
  status: "failed",
  enabled: true,
  urls: ["https://api.studio.io"],
});
const stopped = makeSite({ id: "blog.local", status: "stopped", enabled: false, auto_start: false });

beforeEach(() => {
  fake = new FakeBridge().install();
  useDialogs.setState({ dialog: null });
  useToasts.setState({ toasts: [] });
});

afterEach(() => {
  act(() => useDialogs.setState({ dialog: null }));
});

describe("site detail", () => {
  it.each<[string, Site, string, string, string, boolean, string]>([
    [
      "a running local site",
      local,
      "myapp.localRunning",
      "Local domain · on your Wi-Fi",
      "https://myapp.local",
      true,
      "Stop",
    ],
    [
      "a quick tunnel waiting for its address",
      quickWaiting,
      "Waiting for an address…Starting",
      "Quick tunnel · random public link",
      "Waiting for an address…",
      false,
      "Stop",
    ],
    ["a custom domain", domain, "shop.acme.devRunning", "Custom domain · Acme", "https://shop.acme.dev", true, "Stop"],
    [
      "a custom domain without account",
      failed,
      "api.studio.ioNot working",
      "Custom domain · Cloudflare",
      "https://api.studio.io",
      true,
      "Stop",
    ],
    [
      "a stopped site",
      stopped,
      "blog.localStopped",
      "Local domain · on your Wi-Fi",
      "Waiting for an address…",
      false,
      "Start",
    ],
  ])("%s", async (_, site, title, subtitle, address, reachable, toggle) => {
    open({ kind: "detail", id: site.id }, { sites: [site] });
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByRole("heading")).toHaveTextContent(title);
    expect(within(dialog).getByText(subtitle)).toBeInTheDocument();
    const row = within(dialog).getByText("Address").closest("div") as HTMLElement;
    expect(row).toHaveTextContent(address);
    for (const name of ["Copy address", "Show QR code"]) {
      expect(within(dialog).getByRole("button", { name })).toHaveProperty("disabled", !reachable);
    }
    expect(within(dialog).getByRole("button", { name: toggle })).toBeInTheDocument();
    expect(within(dialog).getByRole("switch", { name: "Auto start" })).toHaveAttribute(
      "aria-checked",
      String(site.auto_start),
    );
  });

  it("shows nothing until the list comes, then closes when the site is not in it", async () => {
    const sites = deferred<Site[]>();
    open({ kind: "detail", id: "gone.local" }, { sites: sites.promise });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(useDialogs.getState().dialog).not.toBeNull();
    sites.resolve([local]);
    await waitFor(() => expect(useDialogs.getState().dialog).toBeNull());
  });

  it("closes when another client removes the site", async () => {
    const { queryClient } = open({ kind: "detail", id: local.id }, { sites: [local] });
    await screen.findByRole("dialog");
    act(() => {
      queryClient.setQueryData<Site[]>(queryKeys.sites, []);
    });
    await waitFor(() => expect(useDialogs.getState().dialog).toBeNull());
  });

  it("stops a failed site that is switched on, then offers Start", async () => {
    fake.answer("site_stop", makeSite({ ...failed, enabled: false, status: "stopped" }));
    const { user } = open({ kind: "detail", id: failed.id }, { sites: [failed] });
    await user.click(await screen.findByRole("button", { name: "Stop" }));
    expect(await screen.findByRole("button", { name: "Start" })).toBeInTheDocument();
    expect(fake.callsOf("site_stop")).toEqual([{ id: failed.id }]);
  });

  it("switches auto start through an update", async () => {
    fake.answer("site_update", makeSite({ ...local, auto_start: false }));
    const { user } = open({ kind: "detail", id: local.id }, { sites: [local] });
    await user.click(await screen.findByRole("switch", { name: "Auto start" }));
    expect(fake.callsOf("site_update")).toEqual([{ id: local.id, update: { auto_start: false } }]);
    expect(screen.getByRole("switch", { name: "Auto start" })).toHaveAttribute("aria-checked", "false");
  });

  it("Done, Escape and the close button close it", async () => {
    const { user } = open({ kind: "detail", id: local.id }, { sites: [local] });
    await user.click(await screen.findByRole("button", { name: "Done" }));
    expect(useDialogs.getState().dialog).toBeNull();
    act(() => useDialogs.getState().openDialog({ kind: "detail", id: local.id }));
    await screen.findByRole("dialog");
    await user.keyboard("{Escape}");
    expect(useDialogs.getState().dialog).toBeNull();
  });
});

describe("edit target", () => {
  const targetRow = () => (screen.getByText("Target server").closest("div") as HTMLElement).textContent;

  it("opens in edit mode with Edit disabled; a valid save shows the new target at once and keeps it", async () => {
    const answered = deferred();
    fake.answer("site_update", () => answered.promise);
    const { user } = open({ kind: "detail", id: local.id, edit: true }, { sites: [local] });
    const form = await screen.findByRole("form", { name: "Edit target server" });
    expect(screen.getByRole("button", { name: "Edit" })).toBeDisabled();
    expect(within(form).getByRole("textbox", { name: "Target port" })).toHaveValue("3000");
    await user.selectOptions(within(form).getByRole("combobox", { name: "Target scheme" }), "https");
    await user.clear(within(form).getByRole("textbox", { name: "Target host" }));
    await user.type(within(form).getByRole("textbox", { name: "Target host" }), " LocalHost ");
    await user.click(within(form).getByRole("button", { name: "Save" }));
    expect(screen.queryByRole("form")).toBeNull();
    expect(targetRow()).toBe("Target serverhttps://LocalHost:3000");
    expect(fake.callsOf("site_update")).toEqual([{ id: local.id, update: { target: "https://LocalHost:3000" } }]);
    answered.resolve(makeSite({ ...local, target: "https://localhost:3000" }));
    await waitFor(() => expect(targetRow()).toBe("Target serverhttps://localhost:3000"));
  });

  it("falls back to the old target with an error toast when the daemon refuses", async () => {
    fake.answer("site_update", reject({ code: "usage", message: "That target is not allowed" }));
    fake.answer("sites", [local]);
    const { user } = open({ kind: "detail", id: local.id }, { sites: [local] });
    await user.click(await screen.findByRole("button", { name: "Edit" }));
    const port = screen.getByRole("textbox", { name: "Target port" });
    await user.clear(port);
    await user.type(port, "4000{Control>}{Enter}{/Control}");
    await waitFor(() => expect(toasts()).toEqual([["error", "That target is not allowed"]]));
    expect(targetRow()).toBe("Target serverhttp://127.0.0.1:3000");
  });

  it("refuses a bad port without sending; Cancel drops the input", async () => {
    const { user } = open({ kind: "detail", id: quick.id }, { sites: [quick] });
    await user.click(await screen.findByRole("button", { name: "Edit" }));
    expect(screen.getByText("The address changes when it restarts.")).toBeInTheDocument();
    const port = screen.getByRole("textbox", { name: "Target port" });
    await user.clear(port);
    await user.type(port, "70000");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Ports go from 1 to 65535")).toBeInTheDocument();
    expect(port).toHaveAttribute("aria-invalid", "true");
    await user.clear(port);
    await user.type(port, "0x");
    expect(await screen.findByText("Enter a port, for example 3000")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(fake.callsOf("site_update")).toEqual([]);
    expect(targetRow()).toBe("Target serverhttp://127.0.0.1:3000");
    await user.click(screen.getByRole("button", { name: "Edit" }));
    expect(screen.getByRole("textbox", { name: "Target port" })).toHaveValue("3000");
  });

  it("Edit… for the detail already open puts it into edit mode", async () => {
    open({ kind: "detail", id: local.id }, { sites: [local] });
    await screen.findByRole("dialog");
    expect(screen.queryByRole("form")).toBeNull();
    act(() => useDialogs.getState().openDialog({ kind: "detail", id: local.id, edit: true }));
    expect(await screen.findByRole("form", { name: "Edit target server" })).toBeInTheDocument();
  });
});

const line = (message: string, at: string, level: LogLine["level"] = "info", source = local.id): LogLine => ({
  at,
  level,
  source,
  message,
});

describe("activity", () => {
  const entries = () =>
    [...screen.getByRole("log", { name: "Activity" }).querySelectorAll("p")].map((p) => [
      p.textContent,
      p.dataset.tone ?? "",
    ]);

  it("shows the tail in order with times, warnings marked, lines kept whole; collapses", async () => {
    const logs = [
      line("starting", "2024-06-15T09:05:00Z", "debug"),
      line("Nothing answers on port 3000", "2024-06-15T09:06:00Z", "warn"),
      line("first\nsecond", "2024-06-15T13:07:00Z", "error"),
    ];
    const { user } = open({ kind: "detail", id: local.id }, { sites: [local], logs });
    await waitFor(() =>
      expect(entries()).toEqual([
        ["09:05 starting", ""],
        ["09:06 Nothing answers on port 3000", "warn"],
        ["13:07 first\nsecond", "warn"],
      ]),
    );
    expect(fake.callsOf("logs")).toEqual([{ query: { source: local.id, tail: 50 } }]);
    const toggle = screen.getByRole("button", { name: "Activity" });
    expect(toggle).toHaveAttribute("aria-expanded", "true");
    await user.click(toggle);
    expect(toggle).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByRole("log")).toBeNull();
  });

  it.each<[string, unknown]>([
    ["no lines", []],
    ["a failed tail", reject({ code: "internal", message: "log unreadable" })],
  ])("reads Nothing yet. with %s", async (_, logs) => {
    open({ kind: "detail", id: local.id }, { sites: [local], logs });
    await waitFor(() => expect(fake.callsOf("logs")).toHaveLength(1));
    expect(entries()).toEqual([["Nothing yet.", ""]]);
  });

  it("adds streamed lines without repeats and keeps the newest 50", async () => {
    const tail = Array.from({ length: 50 }, (_, i) =>
      line(`line ${i}`, `2024-06-15T10:${String(i).padStart(2, "0")}:00Z`),
    );
    const { queryClient } = open({ kind: "detail", id: local.id }, { sites: [local], logs: tail });
    await waitFor(() => expect(entries()).toHaveLength(50));
    act(() => {
      appendLogLine(queryClient, line("line 49", "2024-06-15T10:49:00Z", "warn"));
      appendLogLine(queryClient, line("line 50", "2024-06-15T11:00:00Z"));
    });
    await waitFor(() => expect(entries()[0]).toEqual(["10:01 line 1", ""]));
    const shown = entries();
    expect(shown).toHaveLength(50);
    expect(shown.slice(-2)).toEqual([
      ["10:49 line 49", ""],
      ["11:00 line 50", ""],
    ]);
  });
});

describe("log follow", () => {
  const follows = () => fake.callsOf("logs_follow");
  const unfollows = () => fake.callsOf("logs_unfollow");

  it("follows the site while open and ends the follow on close", async () => {
    const { user } = open({ kind: "detail", id: local.id }, { sites: [local] });
    await waitFor(() => expect(follows()).toEqual([{ query: { source: local.id } }]));
    await user.click(await screen.findByRole("button", { name: "Done" }));
    await waitFor(() => expect(unfollows()).toEqual([{ follow: 7 }]));
  });

  it("ends a follow whose answer comes after the close", async () => {
    const answer = deferred();
    const { user } = open({ kind: "detail", id: local.id }, { sites: [local], follow: () => answer.promise });
    await waitFor(() => expect(follows()).toHaveLength(1));
    await user.click(await screen.findByRole("button", { name: "Done" }));
    expect(unfollows()).toEqual([]);
    answer.resolve(9);
    await waitFor(() => expect(unfollows()).toEqual([{ follow: 9 }]));
  });

  it("ends nothing when the follow failed", async () => {
    const { user } = open(
      { kind: "detail", id: local.id },
      { sites: [local], follow: reject({ code: "internal", message: "no" }) },
    );
    await waitFor(() => expect(follows()).toHaveLength(1));
    await user.click(await screen.findByRole("button", { name: "Done" }));
    await act(() => Promise.resolve());
    expect(unfollows()).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it("ends the follow when the page goes away", async () => {
    open({ kind: "detail", id: local.id }, { sites: [local] });
    await waitFor(() => expect(follows()).toHaveLength(1));
    await act(() => Promise.resolve());
    window.dispatchEvent(new Event("pagehide"));
    await waitFor(() => expect(unfollows()).toEqual([{ follow: 7 }]));
  });

  it("keeps the lines while the daemon is down and follows anew when it is back", async () => {
    const { queryClient } = open(
      { kind: "detail", id: local.id },
      { sites: [local], logs: [line("kept", "2024-06-15T09:00:00Z")] },
    );
    await waitFor(() => expect(follows()).toHaveLength(1));
    act(() => {
      queryClient.setQueryData(queryKeys.connection, { state: "down", error: "gone" });
    });
    await waitFor(() => expect(unfollows()).toEqual([{ follow: 7 }]));
    expect(screen.getByRole("log")).toHaveTextContent("09:00 kept");
    act(() => {
      queryClient.setQueryData(queryKeys.connection, { state: "connected", error: null });
    });
    await waitFor(() => expect(follows()).toHaveLength(2));
  });

  it("neither fetches nor follows while not connected", async () => {
    open({ kind: "detail", id: local.id }, { sites: [local], connected: false });
    await screen.findByRole("dialog");
    await act(() => Promise.resolve());
    expect(fake.callsOf("logs")).toEqual([]);
    expect(follows()).toEqual([]);
  });
});

describe("QR code", () => {
  const saved = () => fake.callsOf("plugin:fs|write_file");

  it.each<[string, Site, string]>([
    ["local", local, "The phone needs to be on the same Wi-Fi."],
    ["quick", quick, "Point the camera at the code."],
    ["custom domain", domain, "Point the camera at the code."],
  ])("describes a %s site", async (_, site, description) => {
    open({ kind: "qr", id: site.id }, { sites: [site] });
    const dialog = await screen.findByRole("dialog", { name: "Open on a phone" });
    expect(dialog).toHaveAccessibleDescription(description);
    expect(within(dialog).getByRole("img", { name: `QR code for ${site.urls[0] ?? ""}` })).toBeInTheDocument();
  });

  it("saves the drawn code at the screen's pixel ratio, readable on a dark background", async () => {
    installRasterCanvas();
    window.devicePixelRatio = 2;
    fake.answer("plugin:dialog|save", "/home/me/myapp.local.png").answer("plugin:fs|write_file", null);
    const { user } = open({ kind: "qr", id: local.id }, { sites: [local] });
    await user.click(await screen.findByRole("button", { name: "Save PNG" }));
    await waitFor(() => expect(saved()).toHaveLength(1));
    expect(fake.callsOf("plugin:dialog|save")).toEqual([
      { options: { defaultPath: "myapp.local.png", filters: [{ name: "PNG image", extensions: ["png"] }] } },
    ]);
    const { path, data } = saved()[0] as { path: string; data: number[] };
    expect(path).toBe("/home/me/myapp.local.png");
    expect(readPng(new Uint8Array(data))).toEqual({ width: 440, height: 440, decoded: "https://myapp.local" });
    expect(toasts()).toEqual([["success", "Saved the QR code"]]);
    window.devicePixelRatio = 1;
  });

  it.each<[string, () => void, unknown[]]>([
    ["a cancelled save writes nothing and says nothing", () => fake.answer("plugin:dialog|save", null), []],
    [
      "a code that cannot be encoded as a file",
      () => {
        installRasterCanvas(() => null);
        fake.answer("plugin:dialog|save", "/tmp/a.png");
      },
      [["error", "Could not draw the QR code"]],
    ],
    [
      "a failed write",
      () => fake.answer("plugin:dialog|save", "/tmp/a.png").answer("plugin:fs|write_file", reject("Permission denied")),
      [["error", "Permission denied"]],
    ],
  ])("%s", async (_, setUp, shown) => {
    installRasterCanvas();
    setUp();
    const { user } = open({ kind: "qr", id: local.id }, { sites: [local] });
    await user.click(await screen.findByRole("button", { name: "Save PNG" }));
    await waitFor(() => expect(fake.callsOf("plugin:dialog|save")).toHaveLength(1));
    await waitFor(() => expect(toasts()).toEqual(shown));
    if (shown.length === 0) expect(saved()).toEqual([]);
  });

  it("copies and opens the address", async () => {
    fake.answer("plugin:clipboard-manager|write_text", null).answer("plugin:opener|open_url", reject("no browser"));
    const { user } = open({ kind: "qr", id: quick.id }, { sites: [quick] });
    await user.click(await screen.findByRole("button", { name: "Copy" }));
    await user.click(screen.getByRole("button", { name: "Open" }));
    expect(fake.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://amber-brisk.trycloudflare.com" }]);
    await waitFor(() =>
      expect(toasts()).toEqual([
        ["success", "Copied amber-brisk.trycloudflare.com"],
        ["error", "no browser"],
      ]),
    );
  });

  it("opens over the detail and goes back to it", async () => {
    const { user } = open({ kind: "detail", id: local.id }, { sites: [local] });
    await user.click(await screen.findByRole("button", { name: "Show QR code" }));
    const qr = await screen.findByRole("dialog", { name: "Open on a phone" });
    await user.click(within(qr).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog", { name: "Open on a phone" })).toBeNull();
    expect(screen.getByRole("dialog")).toHaveTextContent("myapp.local");
    expect(useDialogs.getState().dialog).toEqual({ kind: "detail", id: local.id });
  });
});

describe("delete", () => {
  const others = [makeSite({ id: "a.local" }), local, makeSite({ id: "z.local" })];

  it.each<[string, DialogDescriptor]>([
    ["on its own", { kind: "delete", id: local.id }],
    ["from the detail", { kind: "detail", id: local.id }],
  ])("%s: removes at once, closes everything, and says so when done", async (_, descriptor) => {
    const answered = deferred();
    fake.answer("site_remove", () => answered.promise);
    const { user, queryClient } = open(descriptor, { sites: others });
    if (descriptor.kind === "detail") await user.click(await screen.findByRole("button", { name: "Delete" }));
    const confirm = await screen.findByRole("alertdialog", { name: "Delete myapp.local?" });
    expect(confirm).toHaveAccessibleDescription("myapp.local stops working right away. You can create it again later.");
    await user.click(within(confirm).getByRole("button", { name: "Delete" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(useDialogs.getState().dialog).toBeNull();
    await waitFor(() => expect(listed(queryClient)).toEqual(["a.local", "z.local"]));
    answered.resolve(null);
    await waitFor(() => expect(toasts()).toEqual([["neutral", "Deleted myapp.local"]]));
  });

  it("puts a site the daemon would not remove back where it was", async () => {
    fake.answer("site_remove", reject({ code: "conflict", message: "myapp.local is busy" }));
    const { user, queryClient } = open({ kind: "delete", id: local.id }, { sites: others });
    await user.click(await screen.findByRole("button", { name: "Delete" }));
    await waitFor(() => expect(toasts()).toEqual([["error", "myapp.local is busy"]]));
    expect(listed(queryClient)).toEqual(["a.local", "myapp.local", "z.local"]);
  });

  it("Cancel in the detail closes only the confirmation; Escape on its own closes it", async () => {
    const { user } = open({ kind: "detail", id: quick.id }, { sites: [quick] });
    await user.click(await screen.findByRole("button", { name: "Delete" }));
    const confirm = await screen.findByRole("alertdialog");
    expect(confirm).toHaveAccessibleDescription("The link stops working right away.");
    await user.click(within(confirm).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    act(() => useDialogs.getState().openDialog({ kind: "delete", id: quick.id }));
    await screen.findByRole("alertdialog");
    await user.keyboard("{Escape}");
    expect(useDialogs.getState().dialog).toBeNull();
    expect(fake.callsOf("site_remove")).toEqual([]);
  });

  it.each<[DialogDescriptor["kind"]]>([["qr"], ["delete"]])(
    "a %s dialog waits for the list, then closes when the site is not in it",
    async (kind) => {
      const sites = deferred<Site[]>();
      const { queryClient } = open({ kind, id: "later.local" }, { sites: sites.promise });
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(screen.queryByRole("alertdialog")).toBeNull();
      sites.resolve([makeSite({ id: "later.local", urls: ["https://later.local"] })]);
      expect(await screen.findByRole(kind === "qr" ? "dialog" : "alertdialog")).toBeInTheDocument();
      act(() => {
        queryClient.setQueryData<Site[]>(queryKeys.sites, []);
      });
      await waitFor(() => expect(useDialogs.getState().dialog).toBeNull());
    },
  );
});
