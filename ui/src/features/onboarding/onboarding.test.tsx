import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { CloudflaredInfo, Edition, Settings, TokenCheck } from "../../bindings";
import { useDialogs } from "../../stores/dialogs";
import { useToasts } from "../../lib/toast";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { testQueryClient, withQueryClient } from "../../test/query";
import { OnboardingFlow } from "./onboarding-flow";
import { continueActions, onboardingSteps, preselectedChoice } from "./steps";
import { makeKey } from "../../test/keys";

let fake: FakeBridge;

const settings: Settings = {
  notify_on_down: true,
  use_system_cloudflared: false,
  usage_counts: true,
  auto_install_updates: false,
};
const managed: CloudflaredInfo = { source: "managed", version: "2025.1.0", below_minimum: false };
const systemOnly: CloudflaredInfo = {
  source: "system",
  path: "/usr/bin/cloudflared",
  version: "2024.8.2",
  system_path: "/usr/bin/cloudflared",
  system_version: "2024.8.2",
  below_minimum: false,
};
const missing: CloudflaredInfo = { source: "missing", below_minimum: false };
const check: TokenCheck = {
  account_id: "a1",
  account_name: "Acme",
  zones: [],
  present: ["tunnel_edit", "dns_edit", "zone_read", "account_settings_read"],
  missing: [],
  accounts: [],
};

beforeEach(() => {
  fake = new FakeBridge().install();
  useToasts.setState({ toasts: [] });
  useDialogs.setState({ dialog: null });
  localStorage.clear();
  fake
    .answer("app_edition", "direct")
    .answer("cloudflared_info", missing)
    .answer("settings_get", settings)
    .answer("settings_set", (args: Record<string, unknown>) => args.settings)
    .answer("cloudflared_install", new Promise(() => undefined))
    .answer("local_ca", { created: false, trusted: false })
    .answer("keys", [])
    .answer("domains", [])
    .answer("cli_status", { state: "not_installed", link: null, target: null })
    .answer("skills", [])
    .answer("plugin:autostart|is_enabled", false);
});

function openFlow() {
  const onDone = vi.fn();
  render(<OnboardingFlow onDone={onDone} />, { wrapper: withQueryClient(testQueryClient()) });
  return { onDone, user: userEvent.setup() };
}

const stepper = () =>
  within(screen.getByRole("list", { name: "Setup progress" }))
    .getAllByRole("listitem")
    .map((item) => [item.textContent, item.getAttribute("aria-current")]);
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const footerButtons = () => [...document.querySelectorAll(".onboarding-footer button")].map((b) => b.textContent);
const rows = () =>
  screen.getAllByRole("group").map((g) => g.getAttribute("aria-labelledby") && g.firstChild?.firstChild?.textContent);

describe("steps", () => {
  it.each<[Edition | undefined, string[]]>([
    [undefined, ["welcome", "certificate", "key", "finish"]],
    ["direct", ["welcome", "certificate", "key", "finish"]],
    ["app_store", ["key", "finish"]],
  ])("edition %s walks %o", (edition, steps) => {
    expect(onboardingSteps(edition)).toEqual(steps);
  });

  it.each<[string, CloudflaredInfo | undefined, "system" | "download"]>([
    ["not loaded", undefined, "download"],
    ["only a system copy", systemOnly, "system"],
    ["missing with a system copy", { ...missing, system_path: "/usr/bin/cloudflared" }, "system"],
    ["managed beside a system copy", { ...managed, system_path: "/usr/bin/cloudflared" }, "download"],
    ["missing", missing, "download"],
  ])("preselects for %s: %s", (_name, info, choice) => {
    expect(preselectedChoice(info)).toBe(choice);
  });

  it.each<[string, "system" | "download", CloudflaredInfo | undefined, Settings | undefined, object]>([
    [
      "system, preference off",
      "system",
      systemOnly,
      settings,
      { change: { use_system_cloudflared: true }, download: false },
    ],
    ["system, preference on", "system", systemOnly, { ...settings, use_system_cloudflared: true }, { download: false }],
    ["download, nothing loaded", "download", undefined, undefined, { download: true }],
    ["download, managed present", "download", managed, settings, { download: false }],
    [
      "download after the system copy",
      "download",
      systemOnly,
      { ...settings, use_system_cloudflared: true },
      { change: { use_system_cloudflared: false }, download: true },
    ],
  ])("Continue with %s", (_name, choice, info, current, actions) => {
    expect(continueActions(choice, info, current)).toEqual({ change: undefined, ...actions });
  });
});

describe("OnboardingFlow", () => {
  it("walks the four steps with Back, the stepper marking passed and current steps", async () => {
    const { user } = openFlow();
    expect(heading()).toBe("Welcome to Rulvo");
    expect(stepper()).toEqual([
      ["1cloudflared", "step"],
      ["2Local certificate", null],
      ["3Cloudflare", null],
      ["4Finish", null],
    ]);
    expect(footerButtons()).toEqual(["Continue"]);
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(heading()).toBe("Trust a local certificate");
    expect(stepper()[0]).toEqual(["cloudflared, passed", null]);
    expect(stepper()[1]).toEqual(["2Local certificate", "step"]);
    await user.click(screen.getByRole("button", { name: "Skip, use http only" }));
    expect(heading()).toBe("Add a Cloudflare API key");
    await user.click(screen.getByRole("button", { name: "Skip for now" }));
    expect(heading()).toBe("Almost done");
    expect(footerButtons()).toEqual(["Back", "Create your first tunnel"]);
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(heading()).toBe("Add a Cloudflare API key");
    await user.click(screen.getByRole("button", { name: "Back" }));
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(heading()).toBe("Welcome to Rulvo");
  });

  it("in the sandboxed edition asks for a key without Back, then shows two rows", async () => {
    fake.answer("app_edition", "app_store");
    const { user } = openFlow();
    await waitFor(() => expect(heading()).toBe("Add a Cloudflare API key"));
    expect(stepper()).toEqual([
      ["1Cloudflare", "step"],
      ["2Finish", null],
    ]);
    expect(footerButtons()).toEqual(["Skip for now", "Add key"]);
    await user.click(screen.getByRole("button", { name: "Skip for now" }));
    expect(rows()).toEqual(["Tell me when a tunnel stops working", "Share anonymous usage counts"]);
  });

  it("finishes: sets the welcome flag, ends the flow and opens the create dialog", async () => {
    const { user, onDone } = openFlow();
    for (const button of ["Continue", "Skip, use http only", "Skip for now"]) {
      await user.click(screen.getByRole("button", { name: button }));
    }
    expect(rows()).toEqual([
      "Open at login",
      "Tell me when a tunnel stops working",
      "Command line",
      "Agent skill",
      "Install updates automatically",
      "Share anonymous usage counts",
    ]);
    await user.click(screen.getByRole("button", { name: "Create your first tunnel" }));
    expect(localStorage.getItem("rulvo.welcome")).toBe('{"on":true}');
    expect(onDone).toHaveBeenCalledOnce();
    expect(useDialogs.getState().dialog).toEqual({ kind: "create" });
  });
});

describe("WelcomeStep", () => {
  it("before cloudflared is known chooses the download and starts it on Continue", async () => {
    fake.answer("cloudflared_info", new Promise(() => undefined));
    const { user } = openFlow();
    expect(screen.getByRole("radio", { name: "Download a copy for Rulvo" })).toBeChecked();
    expect(screen.queryByRole("radio", { name: "Use the one on this computer" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(fake.commands()).toContain("cloudflared_install"));
    expect(heading()).toBe("Trust a local certificate");
  });

  it("preselects the system copy, and Continue turns its preference on without downloading", async () => {
    fake.answer("cloudflared_info", systemOnly);
    const { user } = openFlow();
    const system = await screen.findByRole("radio", { name: "Use the one on this computer" });
    expect(system).toBeChecked();
    expect(system).toHaveAccessibleDescription("Found version 2024.8.2. You keep updating it yourself.");
    expect(screen.getByRole("radio", { name: "Download a copy for Rulvo" })).toHaveAccessibleDescription(
      "About 40 MB. Rulvo keeps it up to date for you.",
    );
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await waitFor(() =>
      expect(fake.callsOf("settings_set")).toEqual([{ settings: { ...settings, use_system_cloudflared: true } }]),
    );
    expect(fake.commands()).not.toContain("cloudflared_install");
  });

  it("with a managed copy and the download chosen downloads nothing", async () => {
    fake.answer("cloudflared_info", { ...managed, version: null, system_path: "/usr/bin/cloudflared" });
    const { user } = openFlow();
    const download = await screen.findByRole("radio", { name: "Download a copy for Rulvo" });
    await waitFor(() => expect(download).toBeChecked());
    expect(download).toHaveAccessibleDescription("Downloaded, version unknown. Rulvo keeps it up to date for you.");
    expect(screen.getByRole("radio", { name: "Use the one on this computer" })).toHaveAccessibleDescription(
      "Found it. You keep updating it yourself.",
    );
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(heading()).toBe("Trust a local certificate");
    expect(fake.commands()).not.toContain("cloudflared_install");
    expect(fake.commands()).not.toContain("settings_set");
  });

  it("follows the person's pick over the preselection", async () => {
    fake.answer("cloudflared_info", systemOnly);
    const { user } = openFlow();
    await user.click(await screen.findByRole("radio", { name: "Download a copy for Rulvo" }));
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(fake.commands()).toContain("cloudflared_install"));
    expect(fake.commands()).not.toContain("settings_set");
  });
});

describe("CertificateStep", () => {
  async function toCertificate() {
    const flow = openFlow();
    await flow.user.click(screen.getByRole("button", { name: "Continue" }));
    return flow;
  }

  it("shows a refusal on the step, not as a toast, and moves on once trusted", async () => {
    const answer = deferred();
    fake.answerOnce("local_ca_trust", reject({ code: "internal", message: "The password prompt was dismissed" }));
    fake.answer("local_ca_trust", () => answer.promise);
    const { user } = await toCertificate();
    await user.click(screen.getByRole("button", { name: "Trust certificate" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The password prompt was dismissed");
    expect(useToasts.getState().toasts).toEqual([]);
    expect(heading()).toBe("Trust a local certificate");
    await user.click(screen.getByRole("button", { name: "Trust certificate" }));
    expect(screen.getByRole("button", { name: "Trust certificate" })).toBeDisabled();
    answer.resolve({ created: true, trusted: true });
    await waitFor(() => expect(heading()).toBe("Add a Cloudflare API key"));
  });

  it("when already trusted says so and only offers Continue", async () => {
    fake.answer("local_ca", { created: true, trusted: true });
    await toCertificate();
    await screen.findByText("This computer already trusts the local certificate.");
    expect(footerButtons()).toEqual(["Back", "Continue"]);
  });
});

describe("KeyStep", () => {
  async function toKey() {
    const flow = openFlow();
    await flow.user.click(screen.getByRole("button", { name: "Continue" }));
    await flow.user.click(screen.getByRole("button", { name: "Skip, use http only" }));
    return flow;
  }

  it("with keys stored names them and shows no form", async () => {
    fake.answer("keys", [makeKey("Work"), makeKey("Home")]);
    await toKey();
    await screen.findByText("You already have 2 API keys: Work, Home. Custom domains are ready to use.");
    expect(screen.queryByLabelText("API key")).toBeNull();
    expect(footerButtons()).toEqual(["Back", "Continue"]);
  });

  it("verifies an unchecked token first and stays when that fails", async () => {
    fake.answer("key_verify", reject({ code: "token_revoked", message: "Cloudflare refused this key" }));
    const { user } = await toKey();
    expect(screen.queryByRole("textbox", { name: /name/i })).toBeNull();
    await user.type(screen.getByLabelText("API key"), "bad-token");
    await user.click(screen.getByRole("button", { name: "Add key" }));
    await screen.findByText("Cloudflare refused this key");
    expect(heading()).toBe("Add a Cloudflare API key");
    expect(fake.commands()).not.toContain("key_add");
  });

  it("saves under the default name and moves on at once", async () => {
    const verification = deferred();
    fake.answer("key_verify", () => verification.promise).answer("key_add", new Promise(() => undefined));
    const { user } = await toKey();
    await user.type(screen.getByLabelText("API key"), "good-token");
    await user.click(screen.getByRole("button", { name: "Add key" }));
    expect(screen.getByRole("button", { name: "Checking…" })).toBeDisabled();
    verification.resolve(check);
    await waitFor(() => expect(heading()).toBe("Almost done"));
    expect(fake.callsOf("key_add")).toEqual([{ request: { name: "Key 1", token: "good-token" } }]);
  });
});
