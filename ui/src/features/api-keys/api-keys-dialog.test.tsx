import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { ApiKey, CloudflareAccount, TokenCheck } from "../../bindings";
import { useToasts } from "../../lib/toast";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { testQueryClient } from "../../test/query";
import { ApiKeysDialog } from "./api-keys-dialog";
import { makeAccount, makeKey } from "../../test/keys";

let fake: FakeBridge;
let queryClient: QueryClient;

const account = (id: string, zones = 2, tunnels = 1): CloudflareAccount =>
  makeAccount(id, { name: `${id} Inc`, zone_count: zones, tunnel_count: tunnels });
const key = (name: string, accounts: CloudflareAccount[] = [account("acme")], extra: Partial<ApiKey> = {}): ApiKey =>
  makeKey(name, { accounts, ...extra });

beforeEach(() => {
  fake = new FakeBridge().install();
  queryClient = testQueryClient();
  useToasts.setState({ toasts: [] });
  fake.answer("domains", []);
});

function open(keys: ApiKey[] | Promise<ApiKey[]> | ReturnType<typeof reject>) {
  fake.answer("keys", keys);
  const onOpenChange = vi.fn();
  render(
    <QueryClientProvider client={queryClient}>
      <ApiKeysDialog onOpenChange={onOpenChange} />
    </QueryClientProvider>,
  );
  return { onOpenChange, user: userEvent.setup() };
}

const dialog = () => screen.getByRole("dialog", { name: "API keys" });
const card = (name: string) => screen.getByRole("region", { name });
const accountNames = (name: string) =>
  within(within(card(name)).getByRole("list", { name: `Accounts ${name} opens` }))
    .getAllByRole("listitem")
    .map((li) => li.querySelector(".key-account-name")?.textContent);
const toasts = () => useToasts.getState().toasts.map((t) => [t.tone, t.description]);
const cardNames = () => screen.queryAllByRole("region").map((r) => r.getAttribute("aria-label"));
const emptyText = "No API keys yet. Add one to put apps on your own domains.";

describe("the list", () => {
  it("an empty list shows the box and the primary Add API key", async () => {
    open([]);
    expect(await screen.findByText(emptyText)).toBeInTheDocument();
    expect(within(dialog()).getByRole("button", { name: "Add API key" })).toBeInTheDocument();
    expect(screen.getByText("Quick tunnels and local domains never need a key.")).toBeInTheDocument();
  });

  it.each([
    ["loading", () => deferred<ApiKey[]>().promise],
    ["failed", () => reject({ code: "daemon_down", message: "down" })],
  ])("while %s neither the box nor a list shows", async (_what, answer) => {
    open(answer());
    await screen.findByRole("dialog", { name: "API keys" });
    await new Promise((done) => setTimeout(done, 20));
    expect(screen.queryByText(emptyText)).toBeNull();
    expect(cardNames()).toEqual([]);
    expect(within(dialog()).getByRole("button", { name: "Add API key" })).toBeInTheDocument();
  });

  it("lists each account under the first key that opens it", async () => {
    const first = key("Work", [account("a"), account("b")]);
    const second = key(
      "Lab",
      ["a", "c", "b", "d", "e"].map((id) => account(id)),
    );
    open([first, second]);
    await screen.findByRole("region", { name: "Lab" });
    expect(accountNames("Work")).toEqual(["a Inc", "b Inc"]);
    expect(accountNames("Lab")).toEqual(["c Inc", "d Inc", "e Inc"]);
    expect(within(card("Lab")).queryByRole("button", { name: /Show/ })).toBeNull();
    expect(card("Lab")).toHaveTextContent("Also opens 2 accounts listed under another key.");
    expect(card("Lab")).toHaveTextContent("Opens 5 accounts · added Jan 5 · in your keychain");
    expect(within(dialog()).getByRole("button", { name: "+ Add another key" })).toBeInTheDocument();
  });

  it("shows three accounts and a toggle for the rest", async () => {
    const { user } = open([
      key(
        "Work",
        ["a", "b", "c", "d"].map((id) => account(id, 0, 0)),
      ),
    ]);
    await screen.findByRole("region", { name: "Work" });
    expect(within(card("Work")).getAllByRole("listitem")).toHaveLength(3);
    expect(within(card("Work")).getAllByRole("listitem")[0]).toHaveTextContent("Aa Incno domains · no tunnels");
    await user.click(within(card("Work")).getByRole("button", { name: "Show 1 more account" }));
    expect(within(card("Work")).getAllByRole("listitem")).toHaveLength(4);
    await user.click(within(card("Work")).getByRole("button", { name: "Show fewer accounts" }));
    expect(within(card("Work")).getAllByRole("listitem")).toHaveLength(3);
  });

  it.each([
    [
      { health: "token_revoked", missing: ["dns_edit"] },
      "Cloudflare no longer accepts this key. Replace it to keep custom domains working.",
    ],
    [
      { health: "needs_scope", missing: ["tunnel_edit", "zone_read"] },
      "Missing permission: Cloudflare Tunnel Edit, Zone Read",
    ],
  ] as const)("warns %j", async (extra, text) => {
    open([key("Work", [account("a")], { ...extra, missing: [...extra.missing] })]);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});

describe("renaming", () => {
  beforeEach(() => {
    fake.answer("key_rename", (args: Record<string, unknown>) => key((args.request as { to: string }).to));
  });

  async function startRename(name: string) {
    const opened = open([key("Work"), key("Home")]);
    await screen.findByRole("region", { name });
    await opened.user.click(screen.getByRole("button", { name: `Rename ${name}` }));
    const form = screen.getByRole("form", { name: `Rename ${name}` });
    const field = within(form).getByRole("textbox", { name: "Key name" });
    return { ...opened, form, field };
  }

  it("starts with the name selected and sends a new name", async () => {
    const answer = deferred<ApiKey>();
    fake.answer("key_rename", answer.promise);
    const { user, field } = await startRename("Work");
    expect(field).toHaveValue("Work");
    expect(field).toHaveFocus();
    expect([(field as HTMLInputElement).selectionStart, (field as HTMLInputElement).selectionEnd]).toEqual([0, 4]);
    await user.keyboard("  Office {Enter}");
    expect(screen.queryByRole("form")).toBeNull();
    await waitFor(() => expect(cardNames()).toEqual(["Office", "Home"]));
    expect(fake.callsOf("key_rename")).toEqual([{ request: { from: "Work", to: "Office" } }]);
    answer.resolve(key("Office"));
    await waitFor(() => expect(toasts()).toEqual([["success", "Renamed Work to Office"]]));
  });

  it.each([
    ["Home", "Another key already has this name"],
    ["   ", "Give the key a name"],
  ])("refuses %j and sends nothing", async (typed, message) => {
    const { user, form } = await startRename("Work");
    await user.keyboard(`${typed}{Enter}`);
    expect(within(form).getByRole("alert")).toHaveTextContent(message);
    expect(fake.commands()).not.toContain("key_rename");
  });

  it("the same name closes the form and sends nothing", async () => {
    const { user } = await startRename("Work");
    await user.keyboard(" Work {Enter}");
    expect(screen.queryByRole("form")).toBeNull();
    expect(fake.commands()).not.toContain("key_rename");
  });

  it("Escape cancels the rename and leaves the dialog open", async () => {
    const { user, onOpenChange } = await startRename("Work");
    await user.keyboard("Other{Escape}");
    expect(screen.queryByRole("form")).toBeNull();
    expect(dialog()).toBeInTheDocument();
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(fake.commands()).not.toContain("key_rename");
  });
});

describe("removing", () => {
  it("asks first, drops the key at once, and puts it back where it was on failure", async () => {
    const answer = deferred();
    fake.answer("key_remove", answer.promise);
    const { user } = open([key("A"), key("B"), key("C")]);
    await screen.findByRole("region", { name: "B" });
    await user.click(screen.getByRole("button", { name: "Remove B" }));
    const confirm = screen.getByRole("alertdialog", { name: "Remove B?" });
    expect(confirm).toHaveTextContent(
      "The key is deleted from your keychain. Custom domains in accounts only this key opens stop working until you add a key for them again.",
    );
    await user.click(within(confirm).getByRole("button", { name: "Remove" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    await waitFor(() => expect(cardNames()).toEqual(["A", "C"]));
    answer.reject({ code: "conflict", message: "The site app.acme.dev uses the key B" });
    await waitFor(() => expect(cardNames()).toEqual(["A", "B", "C"]));
    expect(toasts()).toEqual([["error", "The site app.acme.dev uses the key B"]]);
  });

  it("cancelling sends nothing", async () => {
    const { user } = open([key("A")]);
    await screen.findByRole("region", { name: "A" });
    await user.click(screen.getByRole("button", { name: "Remove A" }));
    await user.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(fake.commands()).not.toContain("key_remove");
    expect(dialog()).toBeInTheDocument();
  });
});

describe("adding", () => {
  const check: TokenCheck = {
    account_id: "acct-1",
    account_name: "Acme",
    zones: [{ id: "z", name: "acme.dev", account: "Acme", account_id: "acct-1" }],
    present: ["zone_read"],
    missing: ["tunnel_edit"],
    accounts: [],
  };

  it("the wizard opens on top and the new key is listed at once with its warning", async () => {
    fake.answer("key_verify", check).answer("key_add", deferred().promise);
    const { user } = open([]);
    await user.click(await screen.findByRole("button", { name: "Add API key" }));
    const wizard = screen.getByRole("dialog", { name: "Add API key" });
    await user.click(within(wizard).getByLabelText("API key"));
    await user.paste("tok-aaaaaaaaaaaaaaaaaaaa");
    await waitFor(() => expect(within(wizard).getByRole("button", { name: "Add key" })).toBeEnabled());
    await user.click(within(wizard).getByRole("button", { name: "Add key" }));
    expect(screen.queryByRole("dialog", { name: "Add API key" })).toBeNull();
    await waitFor(() => expect(cardNames()).toEqual(["Key 1"]));
    expect(card("Key 1")).toHaveTextContent("Missing permission: Cloudflare Tunnel Edit");
    expect(screen.queryByText(emptyText)).toBeNull();
  });

  it("Replace opens the wizard for that key", async () => {
    const { user } = open([key("Work")]);
    await user.click(await screen.findByRole("button", { name: "Replace Work" }));
    expect(screen.getByRole("dialog", { name: "Replace Work" })).toBeInTheDocument();
  });
});
