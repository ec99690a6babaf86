import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { beforeEach, describe, expect, it } from "vitest";

import { queryKeys } from "../../api/queries";
import type { AgentSkill, CliInstall, CliState, CloudflaredInfo, Settings } from "../../bindings";
import { useToasts } from "../../lib/toast";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { testQueryClient, withQueryClient } from "../../test/query";
import { AgentSkillRow } from "./agent-skill-row";
import { CloudflaredRow } from "./cloudflared-row";
import { CommandLineRow } from "./command-line-row";
import { LocalCertificateRow } from "./local-certificate-row";
import { AutoUpdateRow, NotifyRow, OpenAtLoginRow } from "./switch-rows";

type Args = Record<string, unknown>;

let fake: FakeBridge;

beforeEach(() => {
  fake = new FakeBridge().install();
  useToasts.setState({ toasts: [] });
});

const settings: Settings = {
  notify_on_down: true,
  use_system_cloudflared: false,
  usage_counts: true,
  auto_install_updates: false,
};

function renderRow(row: ReactElement) {
  const queryClient = testQueryClient();
  render(row, { wrapper: withQueryClient(queryClient) });
  return { queryClient, user: userEvent.setup() };
}

const row = (title: string) => screen.getByRole("group", { name: title });
const toasts = () => useToasts.getState().toasts.map((t) => [t.tone, t.description]);
const buttonsOf = (title: string) =>
  within(row(title))
    .queryAllByRole("button")
    .map((b) => b.textContent);

describe("CommandLineRow", () => {
  it.each<[CliState, string | null, string, string | null, string[]]>([
    ["not_installed", null, "Run rulvo from your terminal.", null, ["Install"]],
    ["installed", "/usr/local/bin/rulvo", "Run rulvo from your terminal.", "/usr/local/bin/rulvo", ["Remove"]],
    ["other_binary", "/usr/local/bin/rulvo", "Another rulvo command is already on your PATH.", null, []],
    ["unsupported", null, "Not available on this computer yet. Coding agents can still use the agent skill.", null, []],
  ])("in state %s with link %s reads %s", async (state, link, description, detail, buttons) => {
    fake.answer("cli_status", { state, link, target: null });
    renderRow(<CommandLineRow />);
    expect(row("Command line")).toHaveTextContent("Checking…");
    await screen.findByText(description);
    expect(row("Command line").querySelector(".settings-row-detail")?.textContent ?? null).toBe(detail);
    expect(buttonsOf("Command line")).toEqual(buttons);
    expect(row("Command line").textContent.includes("✓ Installed")).toBe(state === "installed");
  });

  it("installs, then removes, each answer replacing the state; a refused prompt is reported", async () => {
    const installed: CliInstall = { state: "installed", link: "/usr/local/bin/rulvo", target: "/opt/rulvo" };
    const answer = deferred<CliInstall>();
    fake
      .answer("cli_status", { state: "not_installed", link: null, target: null })
      .answer("cli_install", () => answer.promise)
      .answerOnce("cli_uninstall", reject({ code: "internal", message: "The administrator prompt was cancelled" }))
      .answer("cli_uninstall", { state: "not_installed", link: null, target: null });
    const { user } = renderRow(<CommandLineRow />);
    await user.click(await screen.findByRole("button", { name: "Install" }));
    expect(screen.getByRole("button", { name: "Install" })).toBeDisabled();
    answer.resolve(installed);
    const remove = await screen.findByRole("button", { name: "Remove the rulvo command" });
    await user.click(remove);
    await waitFor(() => expect(toasts()).toEqual([["error", "The administrator prompt was cancelled"]]));
    expect(remove).toBeEnabled();
    await user.click(remove);
    await screen.findByRole("button", { name: "Install" });
    expect(fake.commands().filter((c) => c.startsWith("cli_"))).toEqual([
      "cli_status",
      "cli_install",
      "cli_uninstall",
      "cli_uninstall",
    ]);
  });
});

const skill = (target: AgentSkill["target"], label: string, state: AgentSkill["state"]): AgentSkill => ({
  target,
  label,
  state,
  path: `/home/u/.${target}/skills/rulvo/SKILL.md`,
});

describe("AgentSkillRow", () => {
  it.each<[string, AgentSkill[], string, string | null]>([
    ["no agents", [], "Teaches coding agents to use Rulvo.", null],
    [
      "one agent in each state",
      [
        skill("claude_code", "Claude Code", "installed"),
        skill("codex", "Codex", "outdated"),
        skill("cursor", "Cursor", "detected_not_installed"),
        skill("mondrel", "Mondrel", "not_detected"),
      ],
      "Teaches coding agents to use Rulvo.Claude Code ✓ · Codex needs an update · Cursor not added · Mondrel not found",
      "Add for Codex, Cursor",
    ],
    [
      "every agent added",
      [skill("claude_code", "Claude Code", "installed")],
      "Teaches coding agents to use Rulvo.Claude Code ✓",
      null,
    ],
  ])("%s reads %s and offers %s", async (_name, skills, description, add) => {
    fake.answer("skills", skills);
    renderRow(<AgentSkillRow />);
    await waitFor(() =>
      expect(row("Agent skill").querySelector(".settings-row-description")?.textContent).toBe(description),
    );
    expect(buttonsOf("Agent skill")).toEqual(add ? [add, "Copy SKILL.md"] : ["Copy SKILL.md"]);
  });

  it("adds for every agent at once and confirms with the answered labels", async () => {
    const before = [skill("codex", "Codex", "outdated"), skill("cursor", "Cursor", "detected_not_installed")];
    fake.answer("skills", before).answer("skill_install", (args: Args) => {
      const found = before.find((s) => s.target === args.target);
      return found && { ...found, state: "installed" };
    });
    const { user } = renderRow(<AgentSkillRow />);
    await user.click(await screen.findByRole("button", { name: "Add for Codex, Cursor" }));
    await waitFor(() => expect(toasts()).toEqual([["success", "Added the agent skill for Codex, Cursor"]]));
    expect(fake.callsOf("skill_install")).toEqual([{ target: "codex" }, { target: "cursor" }]);
    expect(row("Agent skill")).toHaveTextContent("Codex ✓ · Cursor ✓");
    expect(screen.queryByRole("button", { name: /^Add for/ })).toBeNull();
  });

  it("after a partial failure puts the list back, reports the error and fetches what did install", async () => {
    const before = [skill("codex", "Codex", "outdated"), skill("cursor", "Cursor", "detected_not_installed")];
    const second = deferred();
    fake
      .answerOnce("skills", before)
      .answer("skills", [skill("codex", "Codex", "installed"), before[1]])
      .answerOnce("skill_install", { ...before[0], state: "installed" }, second.promise);
    const { user } = renderRow(<AgentSkillRow />);
    await user.click(await screen.findByRole("button", { name: "Add for Codex, Cursor" }));
    // Both show as added while the installs run.
    expect(row("Agent skill")).toHaveTextContent("Codex ✓ · Cursor ✓");
    second.resolve(reject({ code: "internal", message: "Permission denied: ~/.cursor/skills" }));
    await waitFor(() => expect(toasts()).toEqual([["error", "Permission denied: ~/.cursor/skills"]]));
    await waitFor(() => expect(row("Agent skill")).toHaveTextContent("Codex ✓ · Cursor not added"));
    expect(fake.commands().filter((c) => c === "skills")).toHaveLength(2);
    expect(screen.getByRole("button", { name: "Add for Cursor" })).toBeEnabled();
  });

  it("copies SKILL.md under its name, and reports a failed read", async () => {
    fake
      .answer("skills", [])
      .answerOnce("skill_text", "# Rulvo skill", reject({ code: "internal", message: "no skill text" }))
      .answer("plugin:clipboard-manager|write_text", null);
    const { user } = renderRow(<AgentSkillRow />);
    await user.click(screen.getByRole("button", { name: "Copy SKILL.md" }));
    await waitFor(() => expect(toasts()).toEqual([["success", "Copied SKILL.md"]]));
    expect(fake.callsOf("plugin:clipboard-manager|write_text")).toEqual([{ text: "# Rulvo skill" }]);
    await user.click(screen.getByRole("button", { name: "Copy SKILL.md" }));
    await waitFor(() => expect(toasts()).toContainEqual(["error", "no skill text"]));
  });
});

const managed: CloudflaredInfo = {
  source: "managed",
  path: "/home/u/.rulvo/bin/cloudflared",
  version: "2025.1.0",
  below_minimum: false,
};

describe("CloudflaredRow", () => {
  type Case = [string, CloudflaredInfo, string | null, string, string | null, string[]];
  const systemCopy = { system_path: "/usr/bin/cloudflared", system_version: "2024.8.2" };
  it.each<Case>([
    [
      "managed, no system copy",
      managed,
      null,
      "Managed by Rulvo · 2025.1.0 · updates on its own",
      "Update now",
      ["Choose a file…"],
    ],
    [
      "managed with a system copy",
      { ...managed, ...systemCopy },
      null,
      "Managed by Rulvo · 2025.1.0 · updates on its own",
      "Update now",
      ["Choose a file…", "Use the one on this computer"],
    ],
    [
      "managed without a version, and no update offered",
      { ...managed, version: null, update_available: null },
      null,
      "Managed by Rulvo · unknown version · updates on its own",
      "Update now",
      ["Choose a file…"],
    ],
    [
      "system",
      { source: "system", path: "/usr/bin/cloudflared", version: "2024.8.2", ...systemCopy, below_minimum: false },
      null,
      "The one on this computer · 2024.8.2 · you keep it updated",
      null,
      ["Choose a file…", "Use the copy Rulvo manages"],
    ],
    [
      "system without a path",
      { source: "system", below_minimum: false },
      null,
      "The one on this computer · unknown version · you keep it updated",
      null,
      ["Choose a file…", "Use the copy Rulvo manages"],
    ],
    [
      "missing",
      { source: "missing", below_minimum: false },
      null,
      "Not installed yet",
      "Download",
      ["Choose a file…", "Use the copy Rulvo manages"],
    ],
    [
      "missing with a system copy",
      { source: "missing", ...systemCopy, below_minimum: false },
      null,
      "Not installed yet",
      "Download",
      ["Choose a file…", "Use the copy Rulvo manages", "Use the one on this computer"],
    ],
    [
      "a chosen file",
      { source: "system", path: "/opt/cf/cloudflared", version: "2025.2.0", ...systemCopy, below_minimum: false },
      "/opt/cf/cloudflared",
      "Your chosen copy · 2025.2.0",
      "Update now",
      ["Choose a file…", "Use the copy Rulvo manages"],
    ],
    [
      "a chosen file run as managed",
      { ...managed, path: "/opt/cf/cloudflared" },
      "/opt/cf/cloudflared",
      "Your chosen copy · 2025.1.0",
      "Update now",
      ["Choose a file…", "Use the copy Rulvo manages"],
    ],
  ])("%s reads %s", async (_name, info, chosen, description, button, menu) => {
    fake.answer("cloudflared_info", info).answer("settings_get", { ...settings, cloudflared_path: chosen });
    const { user } = renderRow(<CloudflaredRow />);
    await screen.findByText(description);
    expect(row("cloudflared").querySelector(".settings-row-detail")?.textContent ?? null).toBe(info.path ?? null);
    expect(buttonsOf("cloudflared")).toEqual(button ? [button, "Change"] : ["Change"]);
    await user.click(screen.getByRole("button", { name: "Change" }));
    expect(screen.getAllByRole("menuitem").map((m) => m.textContent)).toEqual(menu);
  });

  it("reads Checking… and offers Update now before the state is loaded", () => {
    fake.answer("cloudflared_info", new Promise(() => undefined)).answer("settings_get", new Promise(() => undefined));
    renderRow(<CloudflaredRow />);
    expect(row("cloudflared")).toHaveTextContent("Checking…");
    expect(buttonsOf("cloudflared")).toEqual(["Update now", "Change"]);
  });

  it("shows its own download's progress and is busy while it runs", async () => {
    const install = deferred<CloudflaredInfo>();
    fake
      .answer("cloudflared_info", { source: "missing", below_minimum: false })
      .answer("settings_get", settings)
      .answer("cloudflared_install", () => install.promise);
    const { user, queryClient } = renderRow(<CloudflaredRow />);
    await user.click(await screen.findByRole("button", { name: "Download" }));
    expect(row("cloudflared")).toHaveTextContent("Downloading…");
    expect(screen.getByRole("button", { name: "Download" })).toBeDisabled();
    await waitFor(() => queryClient.setQueryData(queryKeys.download, { downloaded: 1, total: 3 }));
    await screen.findByText("Downloading… 33%");
    install.resolve(managed);
    await screen.findByText("Managed by Rulvo · 2025.1.0 · updates on its own");
    expect(screen.getByRole("button", { name: "Update now" })).toBeEnabled();
    expect(toasts()).toEqual([["success", "cloudflared 2025.1.0 is ready"]]);
  });

  it("waits with its button, not its text, while a download started elsewhere runs", async () => {
    fake.answer("cloudflared_info", managed).answer("settings_get", settings);
    const { queryClient } = renderRow(<CloudflaredRow />);
    await screen.findByText("Managed by Rulvo · 2025.1.0 · updates on its own");
    await waitFor(() => queryClient.setQueryData(queryKeys.download, { downloaded: 5, total: 10 }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Update now" })).toBeDisabled());
    expect(row("cloudflared")).toHaveTextContent("Managed by Rulvo · 2025.1.0 · updates on its own");
    await waitFor(() => queryClient.setQueryData(queryKeys.download, null));
    await waitFor(() => expect(screen.getByRole("button", { name: "Update now" })).toBeEnabled());
  });

  it("uses a chosen file; a cancelled dialog changes nothing and a failed one is reported", async () => {
    let current = settings;
    fake
      .answer("cloudflared_info", managed)
      .answer("settings_get", () => current)
      .answerOnce("plugin:dialog|open", null, reject("no display"), "/opt/cf/cloudflared")
      .answer("cloudflared_use", (args: Args) => {
        current = { ...settings, cloudflared_path: args.path as string };
        return { ...managed, path: args.path };
      });
    const { user } = renderRow(<CloudflaredRow />);
    const choose = async () => {
      await user.click(await screen.findByRole("button", { name: "Change" }));
      await user.click(screen.getByRole("menuitem", { name: "Choose a file…" }));
    };
    await choose();
    await choose();
    await waitFor(() => expect(toasts()).toEqual([["error", "no display"]]));
    await choose();
    await screen.findByText("Your chosen copy · 2025.1.0");
    expect(fake.callsOf("plugin:dialog|open")[0]).toEqual({
      options: { title: "Choose cloudflared", directory: false, multiple: false },
    });
    expect(fake.callsOf("cloudflared_use")).toEqual([{ path: "/opt/cf/cloudflared" }]);
  });

  it.each<[string, Settings, string[], unknown[]]>([
    [
      "the managed copy after the system one turns the preference off, then clears the path",
      { ...settings, use_system_cloudflared: true },
      ["settings_set", "cloudflared_use"],
      [{ settings: { ...settings, use_system_cloudflared: false } }, { path: null }],
    ],
    [
      "the managed copy after a chosen file only clears the path",
      { ...settings, cloudflared_path: "/opt/cf/cloudflared" },
      ["cloudflared_use"],
      [{ path: null }],
    ],
  ])("%s", async (_name, current, commands, args) => {
    fake
      .answer("cloudflared_info", { source: "system", path: "/usr/bin/cloudflared", below_minimum: false })
      .answer("settings_get", current)
      .answer("settings_set", (a: Args) => a.settings)
      .answer("cloudflared_use", managed);
    const { user } = renderRow(<CloudflaredRow />);
    await user.click(await screen.findByRole("button", { name: "Change" }));
    await user.click(screen.getByRole("menuitem", { name: "Use the copy Rulvo manages" }));
    await waitFor(() => expect(fake.commands().filter((c) => commands.includes(c))).toEqual(commands));
    expect([...fake.callsOf("settings_set"), ...fake.callsOf("cloudflared_use")]).toEqual(args);
  });

  it("uses the one on this computer by turning the preference on and dropping a chosen path", async () => {
    fake
      .answer("cloudflared_info", { ...managed, system_path: "/usr/bin/cloudflared" })
      .answer("settings_get", { ...settings, cloudflared_path: "/opt/cf/cloudflared" })
      .answer("settings_set", (a: Args) => a.settings);
    const { user } = renderRow(<CloudflaredRow />);
    await user.click(await screen.findByRole("button", { name: "Change" }));
    await user.click(screen.getByRole("menuitem", { name: "Use the one on this computer" }));
    await waitFor(() =>
      expect(fake.callsOf("settings_set")).toEqual([{ settings: { ...settings, use_system_cloudflared: true } }]),
    );
  });
});

describe("switch rows", () => {
  it("open at login follows the shell and turns it on", async () => {
    fake.answerOnce("plugin:autostart|is_enabled", false).answer("plugin:autostart|is_enabled", true);
    fake.answer("plugin:autostart|enable", null);
    const { user } = renderRow(<OpenAtLoginRow />);
    const toggle = screen.getByRole("switch", { name: "Open at login" });
    expect(toggle).toBeEnabled();
    await waitFor(() => expect(fake.commands()).toEqual(["plugin:autostart|is_enabled"]));
    await user.click(toggle);
    await waitFor(() => expect(toggle).toBeChecked());
    await waitFor(() =>
      expect(fake.commands()).toEqual([
        "plugin:autostart|is_enabled",
        "plugin:autostart|enable",
        "plugin:autostart|is_enabled",
      ]),
    );
  });

  it("a settings switch waits for the settings, then sends the whole record with its change", async () => {
    const loaded = deferred<Settings>();
    fake.answer("settings_get", () => loaded.promise).answer("settings_set", (a: Args) => a.settings);
    const { user } = renderRow(<NotifyRow />);
    const toggle = screen.getByRole("switch", { name: "Tell me when a tunnel stops working" });
    expect(toggle).toBeDisabled();
    loaded.resolve(settings);
    await waitFor(() => expect(toggle).toBeEnabled());
    expect(toggle).toBeChecked();
    await user.click(toggle);
    expect(toggle).not.toBeChecked();
    await waitFor(() =>
      expect(fake.callsOf("settings_set")).toEqual([{ settings: { ...settings, notify_on_down: false } }]),
    );
  });

  it.each([
    [true, ["settings_set"]],
    [false, ["update_discard", "settings_set"]],
  ])("automatic updates turned %s calls %o", async (on, calls) => {
    fake
      .answer("settings_get", { ...settings, auto_install_updates: !on })
      .answer("settings_set", (a: Args) => a.settings)
      .answer("update_discard", reject("nothing to discard"));
    const { user } = renderRow(<AutoUpdateRow />);
    const toggle = screen.getByRole("switch", { name: "Install updates automatically" });
    await waitFor(() => expect(toggle).toBeEnabled());
    await user.click(toggle);
    await waitFor(() => expect(fake.commands().slice(1).sort()).toEqual([...calls].sort()));
    await waitFor(() => expect(toggle).toHaveAttribute("data-state", on ? "checked" : "unchecked"));
    // A failed discard is not the person's concern.
    expect(toasts()).toEqual([]);
  });
});

describe("LocalCertificateRow", () => {
  it("trusts, then removes, with the toasts of each; a refusal is reported and the row stays usable", async () => {
    const ca = { created: true, trusted: false };
    fake
      .answer("local_ca", ca)
      .answerOnce("local_ca_trust", reject({ code: "internal", message: "The password prompt was dismissed" }))
      .answer("local_ca_trust", { ...ca, trusted: true })
      .answer("local_ca_remove", ca);
    const { user } = renderRow(<LocalCertificateRow />);
    expect(screen.getByRole("button", { name: "Trust" })).toBeDisabled();
    expect(row("Local certificate")).toHaveTextContent(
      "Not trusted yet, so .local addresses open over http. Your computer asks for your password once.",
    );
    await waitFor(() => expect(screen.getByRole("button", { name: "Trust" })).toBeEnabled());
    await user.click(screen.getByRole("button", { name: "Trust" }));
    await waitFor(() => expect(toasts()).toEqual([["error", "The password prompt was dismissed"]]));
    await user.click(screen.getByRole("button", { name: "Trust" }));
    await screen.findByText("Trusted on this computer, so .local addresses open over https.");
    await user.click(screen.getByRole("button", { name: "Remove" }));
    await screen.findByRole("button", { name: "Trust" });
    expect(toasts().slice(1)).toEqual([
      ["neutral", "This computer trusts the local certificate"],
      ["neutral", "Removed the local certificate"],
    ]);
  });
});
