import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ComponentType } from "react";
import { beforeEach, describe, expect, it } from "vitest";

import { queryKeys } from "../../api/queries";
import type { DomainGroup, LocalCa, Site, SiteKind } from "../../bindings";
import { DialogFrame } from "../../components/ui/dialog";
import type { KeyWizardProps } from "../../lib/slots";
import { useToasts } from "../../lib/toast";
import type { DialogDescriptor } from "../../lib/dialog-route";
import { useDialogs } from "../../stores/dialogs";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { testQueryClient, withQueryClient } from "../../test/query";
import { CreateDialog } from "./create-dialog";

let fake: FakeBridge;

const trusted: LocalCa = { created: true, trusted: true };
const untrusted: LocalCa = { created: true, trusted: false };

const group = (account: string, key: string, ...zones: string[]): DomainGroup => ({
  account: { id: `acc-${account}`, name: account },
  key,
  zones: zones.map((name) => ({ id: name, name, account, account_id: `acc-${account}` })),
});

function CreateHost({ KeyWizard }: { KeyWizard?: ComponentType<KeyWizardProps> }) {
  const dialog = useDialogs((state) => state.dialog);
  const closeDialog = useDialogs((state) => state.closeDialog);
  if (dialog?.kind !== "create") return null;
  return <CreateDialog descriptor={dialog} onOpenChange={(open) => !open && closeDialog()} KeyWizard={KeyWizard} />;
}

type Daemon = { localCa?: unknown; domains?: unknown; sites?: Site[] };

function openCreate(
  descriptor: Extract<DialogDescriptor, { kind: "create" }> = { kind: "create" },
  daemon: Daemon = {},
  KeyWizard?: ComponentType<KeyWizardProps>,
) {
  fake
    .answer("local_ca", daemon.localCa ?? trusted)
    .answer("domains", daemon.domains ?? [])
    .answer("sites", daemon.sites ?? []);
  const queryClient = testQueryClient();
  queryClient.setQueryData(queryKeys.sites, daemon.sites ?? []);
  act(() => useDialogs.getState().openDialog(descriptor));
  render(<CreateHost KeyWizard={KeyWizard} />, { wrapper: withQueryClient(queryClient) });
  return { queryClient, user: userEvent.setup() };
}

const dialog = () => screen.queryByRole("dialog");
const toasts = () => useToasts.getState().toasts.map((t) => [t.tone, t.description]);
const errorLines = () => [...document.querySelectorAll(".field-error")].map((e) => e.textContent);
const nameField = () => screen.getByRole("textbox", { name: "Domain" });
const port = () => screen.getByRole("textbox", { name: "Target port" });
const host = () => screen.getByRole("textbox", { name: "Target host" });

beforeEach(() => {
  fake = new FakeBridge().install();
  useDialogs.setState({ dialog: null });
  useToasts.setState({ toasts: [] });
});

describe("kind picker", () => {
  it("offers the three kinds in order and opens the chosen one's form; Change type goes back", async () => {
    const { user } = openCreate();
    expect(screen.getByRole("heading", { name: "Create tunnel" })).toBeInTheDocument();
    const cards = within(dialog() as HTMLElement)
      .getAllByRole("button")
      .map((b) => b.textContent)
      .filter((t) => t && t !== "x" && t !== "Close");
    expect(cards).toEqual([
      "Local domainOn your Wi-Fi only. For your own devices.https://myapp.localNo account",
      "Quick tunnelPublic link in seconds. Changes every time.https://random-words.trycloudflare.comNo account",
      "Custom domainPublic and permanent, on your own domain.https://app.example.comCloudflare",
    ]);
    await user.click(screen.getByRole("button", { name: /^Quick tunnel/ }));
    expect(screen.getByRole("heading", { name: "Quick tunnel" })).toBeInTheDocument();
    expect(screen.getByText(/^A random public address on trycloudflare\.com\. Works right away/)).toBeInTheDocument();
    expect(screen.getByText(".trycloudflare.com")).toBeInTheDocument();
    expect(port()).toHaveAttribute("placeholder", "6006");
    expect(screen.getByRole("button", { name: "Start" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Change type" }));
    expect(screen.getByRole("heading", { name: "Create tunnel" })).toBeInTheDocument();
  });

  it("starts on the descriptor's kind", () => {
    openCreate({ kind: "create", type: "domain" });
    expect(screen.getByRole("heading", { name: "Custom domain" })).toBeInTheDocument();
    expect(port()).toHaveAttribute("placeholder", "3000");
  });
});

describe("validation", () => {
  it.each<[string, SiteKind, { name?: string; host?: string; port?: string }, string[], string]>([
    [
      "an empty local name and port",
      "local",
      {},
      ["Letters, digits and hyphens only, for example myapp", "Enter a port, for example 3000"],
      "Domain",
    ],
    ["a custom domain without a zone", "domain", { name: "app", port: "3000" }, ["Pick a domain"], "Choose domain"],
    [
      "a custom-domain name over a missing zone",
      "domain",
      { name: "a_b", port: "1" },
      ["Letters, digits and hyphens only, for example app"],
      "Domain",
    ],
    [
      "a quick tunnel with an empty host",
      "quick",
      { host: "", port: "0" },
      ["Enter a host, for example 127.0.0.1"],
      "Target host",
    ],
    [
      "a quick tunnel with a port out of range",
      "quick",
      { port: "70000" },
      ["Ports go from 1 to 65535"],
      "Target port",
    ],
  ])("%s: messages, focus on the first field in error, nothing sent", async (_, kind, typed, messages, focused) => {
    const { user } = openCreate({ kind: "create", type: kind });
    if (typed.name !== undefined) await user.type(nameField(), typed.name);
    if (typed.host !== undefined) await user.clear(host());
    if (typed.host) await user.type(host(), typed.host);
    if (typed.port) await user.type(port(), typed.port);
    await user.click(screen.getByRole("button", { name: kind === "quick" ? "Start" : "Create" }));
    await waitFor(() => expect(errorLines()).toEqual(messages));
    expect(document.activeElement).toBe(
      focused === "Choose domain"
        ? screen.getByRole("button", { name: /^Choose domain/ })
        : screen.getByRole("textbox", { name: focused }),
    );
    expect(fake.callsOf("site_create")).toEqual([]);
    expect(dialog()).toBeInTheDocument();
  });

  it("checks nothing before the first submit, then every change", async () => {
    const { user } = openCreate({ kind: "create", type: "local" });
    await user.type(nameField(), "my_app");
    expect(errorLines()).toEqual([]);
    await user.click(screen.getByRole("button", { name: "Create" }));
    await waitFor(() => expect(errorLines()[0]).toBe("Letters, digits and hyphens only, for example myapp"));
    await user.clear(nameField());
    await user.type(nameField(), "myapp");
    await waitFor(() => expect(errorLines()).toEqual(["Enter a port, for example 3000"]));
    await user.type(port(), "3");
    await waitFor(() => expect(errorLines()).toEqual([]));
  });
});

describe("hint", () => {
  const certificate = " The first time, your computer asks for your password once to trust the local certificate.";
  const hint = () => document.querySelector(".form-hint")?.textContent ?? null;
  it.each<[SiteKind, string, unknown, string | null]>([
    ["local", "", trusted, "Opens at https://myapp.local and http://myapp.local."],
    ["local", "Blog", untrusted, `Opens at https://blog.local and http://blog.local.${certificate}`],
    ["local", "blog", "never answers", `Opens at https://blog.local and http://blog.local.${certificate}`],
    [
      "quick",
      "",
      untrusted,
      "Anyone with the link can open it while it runs. Want an address that stays the same? Use Custom domain.",
    ],
    ["domain", "app", untrusted, null],
  ])("%s named %j, certificate %j", async (kind, name, ca, expected) => {
    const answer = ca === "never answers" ? () => deferred().promise : ca;
    const { user } = openCreate({ kind: "create", type: kind }, { localCa: answer });
    if (name) await user.type(nameField(), name);
    if (ca === trusted) await waitFor(() => expect(fake.callsOf("local_ca")).toHaveLength(1));
    await waitFor(() => expect(hint()).toBe(expected));
  });
});

describe("domain picker", () => {
  it("starts on the first zone of the first group and lists each account's zones", async () => {
    const domains = [group("Acme", "k1", "acme.dev", "acme.io"), group("Beta", "k2", "beta.io"), group("Empty", "k2")];
    const { user } = openCreate({ kind: "create", type: "domain" }, { domains });
    const picker = screen.getByRole("button", { name: /^Choose domain/ });
    await waitFor(() => expect(picker).toHaveTextContent(".acme.dev"));
    expect(picker).toHaveAccessibleName("Choose domain .acme.dev");
    await user.click(picker);
    const menu = await screen.findByRole("menu");
    const sections = within(menu)
      .getAllByRole("group")
      .filter((g) => g.hasAttribute("aria-label"))
      .map((g) => [
        g.getAttribute("aria-label"),
        within(g)
          .getAllByRole("menuitemradio")
          .map((i) => i.textContent),
      ]);
    expect(sections).toEqual([
      ["Acme", ["acme.dev", "acme.io"]],
      ["Beta", ["beta.io"]],
    ]);
    expect(within(menu).getByText("via k1")).toBeInTheDocument();
    expect(within(menu).getByRole("menuitemradio", { name: "acme.dev" })).toHaveAttribute("aria-checked", "true");
    await user.click(within(menu).getByRole("menuitemradio", { name: "beta.io" }));
    expect(picker).toHaveTextContent(".beta.io");
  });

  it.each<[string, DomainGroup[], string]>([
    ["no key", [], "Add an API key to see your domains here."],
    [
      "accounts without zones, or zones beyond the first group",
      [group("Acme", "k1")],
      "Your Cloudflare accounts have no domains yet.",
    ],
  ])("with %s says so and picks nothing", async (_, domains, line) => {
    const { user } = openCreate({ kind: "create", type: "domain" }, { domains });
    await waitFor(() => expect(fake.callsOf("domains")).toHaveLength(1));
    const picker = screen.getByRole("button", { name: /^Choose domain/ });
    expect(picker).toHaveTextContent("Pick a domain");
    await user.click(picker);
    const menu = await screen.findByRole("menu");
    expect(within(menu).getByText(line)).toBeInTheDocument();
    expect(within(menu).queryAllByRole("menuitemradio")).toEqual([]);
  });

  it("looks at the first group only for the default zone", async () => {
    openCreate({ kind: "create", type: "domain" }, { domains: [group("Acme", "k1"), group("Beta", "k1", "beta.io")] });
    await waitFor(() => expect(fake.callsOf("domains")).toHaveLength(1));
    await act(() => Promise.resolve());
    expect(screen.getByRole("button", { name: /^Choose domain/ })).toHaveTextContent("Pick a domain");
  });

  it("opens the key wizard over the form and comes back to it unchanged; the picker follows a new key", async () => {
    function FakeWizard({ onClose }: KeyWizardProps) {
      return (
        <DialogFrame open onOpenChange={(open) => !open && onClose()} title="Add an API key">
          <button type="button" onClick={onClose}>
            Done adding
          </button>
        </DialogFrame>
      );
    }
    const { user, queryClient } = openCreate({ kind: "create", type: "domain" }, {}, FakeWizard);
    await user.type(nameField(), "shop");
    await user.click(screen.getByRole("button", { name: /^Choose domain/ }));
    await user.click(await screen.findByRole("menuitem", { name: "+ Add API key" }));
    expect(await screen.findByRole("heading", { name: "Add an API key" })).toBeInTheDocument();
    // The submit shortcut belongs to the wizard while it is open.
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(fake.callsOf("site_create")).toEqual([]);
    act(() => {
      queryClient.setQueryData(queryKeys.domains, [group("Acme", "k1", "acme.dev")]);
    });
    await user.click(screen.getByRole("button", { name: "Done adding" }));
    expect(screen.queryByRole("heading", { name: "Add an API key" })).not.toBeInTheDocument();
    expect(nameField()).toHaveValue("shop");
    await waitFor(() => expect(screen.getByRole("button", { name: /^Choose domain/ })).toHaveTextContent(".acme.dev"));
  });

  it("without a key wizard, + Add API key leaves the form as it is", async () => {
    const { user } = openCreate({ kind: "create", type: "domain" });
    await user.click(screen.getByRole("button", { name: /^Choose domain/ }));
    await user.click(await screen.findByRole("menuitem", { name: "+ Add API key" }));
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    expect(screen.getByRole("heading", { name: "Custom domain" })).toBeInTheDocument();
  });
});

describe("test connection", () => {
  const result = () => document.querySelector(".test-result");
  it.each<[string, unknown, string, string]>([
    [
      "reachable",
      { reachable: true, message: "Something answers on http://127.0.0.1:3000" },
      "ok",
      "Something answers on http://127.0.0.1:3000",
    ],
    [
      "unreachable",
      { reachable: false, message: "Nothing answers on http://127.0.0.1:3000: refused" },
      "warn",
      "Nothing answers on http://127.0.0.1:3000: refused",
    ],
    [
      "failed",
      reject({ code: "daemon_down", message: "The daemon is not running" }),
      "warn",
      "The daemon is not running",
    ],
  ])("%s", async (_, answer, tone, message) => {
    const pending = deferred();
    fake.answer("test_target", () => pending.promise);
    const { user } = openCreate({ kind: "create", type: "local" });
    await user.type(port(), " 3000 ");
    await user.click(screen.getByRole("button", { name: "Test connection" }));
    const testing = screen.getByRole("button", { name: "Testing…" });
    expect(testing).toBeDisabled();
    expect(result()).toBeNull();
    pending.resolve(answer);
    await waitFor(() => expect(result()).toHaveAttribute("data-tone", tone));
    expect(result()).toHaveTextContent(message);
    expect(fake.callsOf("test_target")).toEqual([{ target: "http://127.0.0.1:3000" }]);
    expect(toasts()).toEqual([]);
    // Only the target fields were checked: the empty name says nothing yet.
    expect(errorLines()).toEqual([]);
  });

  it("with an empty port shows its message and calls nothing", async () => {
    const { user } = openCreate({ kind: "create", type: "quick" });
    await user.click(screen.getByRole("button", { name: "Test connection" }));
    await waitFor(() => expect(errorLines()).toEqual(["Enter a port, for example 3000"]));
    expect(fake.callsOf("test_target")).toEqual([]);
  });
});

describe("submit", () => {
  it("closes at once, sends the cleaned request and lists a placeholder until the answer", async () => {
    const answered = deferred();
    fake.answer("site_create", () => answered.promise);
    const { user, queryClient } = openCreate({ kind: "create", type: "local" });
    await user.type(nameField(), " MyApp ");
    await user.type(port(), "3000");
    await user.keyboard("{Control>}{Enter}{/Control}");
    await waitFor(() => expect(dialog()).toBeNull());
    expect(useDialogs.getState().dialog).toBeNull();
    await waitFor(() =>
      expect(fake.callsOf("site_create")).toEqual([
        { request: { kind: "local", name: "myapp", target: "http://127.0.0.1:3000", auto_start: true } },
      ]),
    );
    expect(queryClient.getQueryData<Site[]>(queryKeys.sites)?.map((s) => [s.id, s.status])).toEqual([
      ["myapp.local", "starting"],
    ]);
  });

  it("submits with Enter in a field", async () => {
    fake.answer("site_create", () => deferred().promise);
    const { user } = openCreate({ kind: "create", type: "quick" });
    await user.type(port(), "6006{Enter}");
    await waitFor(() => expect(dialog()).toBeNull());
    await waitFor(() =>
      expect(fake.callsOf("site_create")).toEqual([
        { request: { kind: "quick", name: null, target: "http://127.0.0.1:6006", auto_start: false } },
      ]),
    );
  });

  it("a failed creation reopens the form on the same kind as typed, with the message, until the kind changes", async () => {
    fake.answer("site_create", reject({ code: "already_exists", message: "shop.acme.dev already exists" }));
    const { user } = openCreate({ kind: "create" }, { domains: [group("Acme", "k1", "acme.dev")] });
    await user.click(screen.getByRole("button", { name: /^Custom domain/ }));
    await user.type(nameField(), " Shop ");
    await user.type(port(), "8080");
    await waitFor(() => expect(screen.getByRole("button", { name: /^Choose domain/ })).toHaveTextContent(".acme.dev"));
    await user.click(screen.getByRole("button", { name: "Create" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("shop.acme.dev already exists"));
    expect(fake.callsOf("site_create")).toEqual([
      { request: { kind: "domain", name: "shop.acme.dev", target: "http://127.0.0.1:8080", auto_start: true } },
    ]);
    expect(screen.getByRole("heading", { name: "Custom domain" })).toBeInTheDocument();
    expect(nameField()).toHaveValue(" Shop ");
    expect(port()).toHaveValue("8080");
    expect(toasts()).toEqual([]);
    // Another kind has no draft; coming back to the draft's kind shows it again.
    await user.click(screen.getByRole("button", { name: "Change type" }));
    await user.click(screen.getByRole("button", { name: /^Local domain/ }));
    expect(nameField()).toHaveValue("");
    expect(screen.queryByRole("alert")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Change type" }));
    await user.click(screen.getByRole("button", { name: /^Custom domain/ }));
    expect(nameField()).toHaveValue(" Shop ");
    expect(screen.getByRole("alert")).toHaveTextContent("shop.acme.dev already exists");
  });
});
