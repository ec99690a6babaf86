// The settings dialog, the first-run setup and the update offer as the page shows them, with the app's own slots.
import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import type { AvailableUpdate, CloudflaredInfo, Edition, Site } from "../bindings";
import type { SignupDialogProps } from "../lib/slots";
import { useDialogs } from "../stores/dialogs";
import { deferred, FakeBridge, reject } from "../test/fake-bridge";
import { mountPage } from "../test/mount-page";
import { makeSite } from "../test/sites";
import { appSlots } from "./dialogs";

let fake: FakeBridge;

const missing: CloudflaredInfo = { source: "missing", below_minimum: false };
const offered: AvailableUpdate = { version: "0.4.0", notes: null, downloaded: false };

beforeEach(() => {
  fake = new FakeBridge().install();
  useDialogs.setState({ dialog: null });
  localStorage.clear();
  // The one-time signup offer would take the page's one dialog.
  localStorage.setItem("rulvo.signup-prompted", '{"on":true}');
  fake
    .answer("daemon_connection", { state: "connected", error: null })
    .answer("status", new Promise(() => undefined))
    .answer("app_edition", "direct")
    .answer("cloudflared_info", missing)
    .answer("settings_get", {
      notify_on_down: false,
      use_system_cloudflared: false,
      usage_counts: false,
      auto_install_updates: false,
    })
    .answer("local_ca", { created: false, trusted: false })
    .answer("keys", [])
    .answer("domains", [])
    .answer("skills", [])
    .answer("cli_status", { state: "not_installed", link: null, target: null })
    .answer("plugin:autostart|is_enabled", false)
    .answer("update_check", null)
    .answer("update_notify", null)
    .answer("sites", []);
});

const rowTitles = () =>
  [...document.querySelectorAll("[role=dialog] .settings-row-title")].map((title) => title.textContent);

describe("settings dialog", () => {
  const all = [
    "Open at login",
    "Tell me when a tunnel stops working",
    "Command line",
    "Agent skill",
    "Local certificate",
    "cloudflared",
    "Install updates automatically",
    "Share anonymous usage counts",
    "Product updates by email",
  ];
  it.each<[string, Edition | Promise<Edition>, string[]]>([
    ["direct", "direct", all],
    ["not yet known", new Promise(() => undefined), all],
    [
      "app_store",
      "app_store",
      ["Tell me when a tunnel stops working", "Share anonymous usage counts", "Product updates by email"],
    ],
  ])("in the edition %s shows its rows in order", async (_name, edition, titles) => {
    fake.answer("app_edition", edition).answer("sites", [makeSite({ id: "a.local" })]);
    await mountPage("/?dialog=settings", { slots: appSlots });
    await screen.findByRole("dialog", { name: "Settings" });
    await waitFor(() => expect(rowTitles()).toEqual(titles));
  });

  it("opens the signup over itself and keeps the signed-up state the signup reports", async () => {
    fake.answer("sites", [makeSite({ id: "a.local" })]);
    function FakeSignup({ onClose, onSignedUp }: SignupDialogProps) {
      return (
        <div role="dialog" aria-label="Stay in the loop">
          <button onClick={() => onSignedUp?.()}>Signed up</button>
          <button onClick={onClose}>Not now</button>
        </div>
      );
    }
    const { SettingsDialog } = await import("../features/settings/settings-dialog");
    await mountPage("/?dialog=settings", {
      slots: { dialogs: { settings: (props) => <SettingsDialog {...props} SignupDialog={FakeSignup} /> } },
    });
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Sign up" }));
    await user.click(screen.getByRole("button", { name: "Signed up" }));
    await user.click(screen.getByRole("button", { name: "Not now" }));
    expect(screen.queryByRole("dialog", { name: "Stay in the loop" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Settings" })).toHaveTextContent(
      "You signed up. To unsubscribe or delete it, write to support@rulvo.invalid.",
    );
    expect(screen.getByRole("button", { name: "Use another email" })).toBeInTheDocument();
  });
});

describe("first-run setup on the page", () => {
  const setup = () => screen.queryByRole("list", { name: "Setup progress" });

  it("shows on an empty first start and gives way to a site made elsewhere, without the welcome flag", async () => {
    const page = await mountPage("/", { slots: appSlots });
    await screen.findByRole("heading", { name: "Welcome to Rulvo" });
    const made: Site = makeSite({ id: "cli-app.local", started_by: { kind: "cli" } });
    act(() => fake.emit("daemon-event", { type: "site_changed", data: made }));
    await screen.findByRole("banner");
    expect(setup()).toBeNull();
    expect(localStorage.getItem("rulvo.welcome")).toBeNull();
    expect(page.queryClient.getQueryData(["sites"])).toEqual([made]);
  });

  it("gives way when the site list fails to load, and while it loads shows the normal layout", async () => {
    const sites = deferred();
    fake.answer("sites", () => sites.promise);
    await mountPage("/", { slots: appSlots });
    await screen.findByRole("banner");
    sites.resolve(reject({ code: "daemon_down", message: "The daemon is not running" }));
    await act(() => Promise.resolve());
    expect(setup()).toBeNull();
    expect(screen.getByRole("banner")).toBeInTheDocument();
  });

  it("after the finish shows the empty state, also after a reload", async () => {
    await mountPage("/", { slots: appSlots });
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Continue" }));
    await user.click(screen.getByRole("button", { name: "Skip, use http only" }));
    await user.click(await screen.findByRole("button", { name: "Skip for now" }));
    await user.click(screen.getByRole("button", { name: "Create your first tunnel" }));
    await screen.findByRole("heading", { name: "No tunnels yet" });
    expect(useDialogs.getState().dialog).toEqual({ kind: "create" });

    await mountPage("/", { slots: appSlots });
    await screen.findByRole("heading", { name: "No tunnels yet" });
    expect(setup()).toBeNull();
  });

  it("asks for the update notification during the setup, and leaves update-requested unanswered", async () => {
    fake.answer("update_check", offered).answer("update_install", new Promise(() => undefined));
    await mountPage("/", { slots: appSlots });
    await screen.findByRole("heading", { name: "Welcome to Rulvo" });
    await waitFor(() => expect(fake.callsOf("update_notify")).toEqual([{ version: "0.4.0" }]));
    expect(fake.listenerCount("update-requested")).toBe(0);
    act(() => fake.emit("update-requested", { version: "0.4.0" }));
    expect(fake.callsOf("update_install")).toEqual([]);
    expect(screen.queryByRole("status", { name: "Rulvo update" })).toBeNull();
  });

  it("shows the update banner under the banners once the setup is done", async () => {
    fake.answer("update_check", offered).answer("sites", [makeSite({ id: "a.local" })]);
    await mountPage("/", { slots: appSlots });
    expect(await screen.findByRole("status", { name: "Rulvo update" })).toHaveTextContent("Rulvo 0.4.0 is available");
  });
});
