import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { queryKeys } from "../../api/queries";
import type { ApiKey, TokenCheck } from "../../bindings";
import { useToasts } from "../../lib/toast";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { testQueryClient } from "../../test/query";
import { KeyWizard } from "./key-wizard";
import { makeKey } from "../../test/keys";

let fake: FakeBridge;
let queryClient: QueryClient;

const check = (fields: Partial<TokenCheck> = {}): TokenCheck => ({
  account_id: "acct-1",
  account_name: "Acme",
  zones: [{ id: "z1", name: "acme.dev", account: "Acme", account_id: "acct-1" }],
  present: ["tunnel_edit", "dns_edit", "zone_read", "account_settings_read"],
  missing: [],
  accounts: [],
  ...fields,
});

beforeEach(() => {
  fake = new FakeBridge().install();
  queryClient = testQueryClient();
  useToasts.setState({ toasts: [] });
  fake.answer("domains", []).answer("key_verify", check());
});

function open(replace?: string) {
  const onClose = vi.fn();
  render(
    <QueryClientProvider client={queryClient}>
      <KeyWizard replace={replace} onClose={onClose} />
    </QueryClientProvider>,
  );
  return { onClose, user: userEvent.setup() };
}

const tokenField = () => screen.getByLabelText("API key");
const nameField = () => screen.getByRole("textbox", { name: "Name:" });
const submitButton = (name: RegExp = /^(Add key|Replace key|Checking…)$/) => screen.getByRole("button", { name });
const verified = () => fake.callsOf("key_verify").map((a) => a.token);
const status = () => screen.getByRole("status");
const toasts = () => useToasts.getState().toasts.map((t) => [t.tone, t.description]);
const pressSubmitShortcut = () =>
  fireEvent.keyDown(document.activeElement ?? document.body, { key: "Enter", code: "Enter", ctrlKey: true });

describe("the name", () => {
  it("proposes the first free Key N and follows the key list while untouched", async () => {
    const keys = deferred<ApiKey[]>();
    fake.answer("keys", keys.promise);
    open();
    expect(nameField()).toHaveValue("Key 1");
    keys.resolve([makeKey("Key 1"), makeKey("Key 3")]);
    await waitFor(() => expect(nameField()).toHaveValue("Key 2"));
  });

  it("keeps what the person typed when the key list arrives later", async () => {
    const keys = deferred<ApiKey[]>();
    fake.answer("keys", keys.promise);
    const { user } = open();
    await user.clear(nameField());
    await user.type(nameField(), "Work");
    keys.resolve([makeKey("Key 1")]);
    await waitFor(() => expect(queryClient.getQueryData(queryKeys.keys)).toHaveLength(1));
    await act(() => Promise.resolve());
    expect(nameField()).toHaveValue("Work");
  });

  it.each([
    ["   ", "Give the key a name"],
    ["a".repeat(65), "Up to 64 characters"],
  ])("refuses %j with its message and sends nothing", async (typed, message) => {
    fake.answer("keys", []);
    const { user, onClose } = open();
    await user.clear(nameField());
    await user.paste(typed);
    await user.click(tokenField());
    await user.paste("tok-aaaaaaaaaaaaaaaaaaaa");
    await waitFor(() => expect(submitButton()).toBeEnabled());
    await user.click(submitButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(fake.commands()).not.toContain("key_add");
    expect(onClose).not.toHaveBeenCalled();
  });

  it("opens Cloudflare with the default name when the field is blank", async () => {
    fake.answer("keys", [makeKey("Key 1")]).answer("plugin:opener|open_url", null);
    const { user } = open();
    await waitFor(() => expect(nameField()).toHaveValue("Key 2"));
    await user.clear(nameField());
    await user.click(screen.getByRole("button", { name: "Open Cloudflare" }));
    const [opened] = fake.callsOf("plugin:opener|open_url");
    expect(String(opened?.url)).toMatch(/&name=Key\+2$/);
  });

  it("reports a failure to open Cloudflare and stays open", async () => {
    fake.answer("keys", []).answer("plugin:opener|open_url", reject("no browser"));
    const { user, onClose } = open();
    await user.click(screen.getByRole("button", { name: "Open Cloudflare" }));
    await waitFor(() => expect(toasts()).toEqual([["error", "no browser"]]));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "Add API key" })).toBeInTheDocument();
  });
});

describe("verifying the token", () => {
  beforeEach(() => {
    fake.answer("keys", []);
  });

  it("checks a paste at once, not again on leaving the field, and again after a failure", async () => {
    fake.answerOnce(
      "key_verify",
      reject({ code: "token_revoked", message: "Cloudflare no longer accepts this token" }),
    );
    const { user } = open();
    await user.click(tokenField());
    await user.paste("  tok-one  ");
    await waitFor(() => expect(status()).toHaveTextContent("Cloudflare no longer accepts this token"));
    expect(verified()).toEqual(["tok-one"]);
    expect(submitButton(/Add key/)).toBeDisabled();
    expect(toasts()).toEqual([]);

    // Leaving the field after a failure checks the same text again.
    await user.click(nameField());
    await waitFor(() => expect(status()).toHaveTextContent("Opens 1 account: Acme (1 domain)"));
    expect(verified()).toEqual(["tok-one", "tok-one"]);
    expect(submitButton(/Add key/)).toBeEnabled();

    // Leaving it again with the verified text does nothing.
    await user.click(tokenField());
    await user.click(nameField());
    expect(verified()).toEqual(["tok-one", "tok-one"]);
  });

  it("reads Checking… while a verification runs and shows missing permissions after it", async () => {
    const answer = deferred<TokenCheck>();
    fake.answer("key_verify", answer.promise);
    const { user } = open();
    await user.click(tokenField());
    await user.paste("tok-one");
    expect(status()).toHaveTextContent("Checking the key…");
    expect(submitButton(/Checking…/)).toBeDisabled();
    answer.resolve(check({ missing: ["tunnel_edit", "dns_edit"] }));
    await waitFor(() => expect(status()).toHaveTextContent("Missing permission"));
    const lines = within(status()).getAllByText(/./);
    expect(lines.map((l) => l.textContent)).toEqual([
      "Opens 1 account: Acme (1 domain)",
      "Missing permission: Cloudflare Tunnel Edit, DNS Edit",
    ]);
    expect(submitButton(/Add key/)).toBeEnabled();
  });

  it("editing a verified token disables the button until a new check passes", async () => {
    const { user } = open();
    await user.click(tokenField());
    await user.paste("tok-one");
    await waitFor(() => expect(submitButton(/Add key/)).toBeEnabled());
    await user.type(tokenField(), "x");
    expect(submitButton(/Add key/)).toBeDisabled();
  });

  it("a paste into a filled field checks the pasted text alone; submitting checks the whole token", async () => {
    fake.answer("key_add", makeKey("Key 1"));
    const { user, onClose } = open();
    await user.type(tokenField(), "abc");
    await user.paste("def");
    expect(tokenField()).toHaveValue("abcdef");
    await waitFor(() => expect(verified()).toEqual(["def"]));
    expect(submitButton(/Add key/)).toBeDisabled();
    pressSubmitShortcut();
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(verified()).toEqual(["def", "abcdef"]);
    expect(fake.callsOf("key_add")).toEqual([{ request: { name: "Key 1", token: "abcdef" } }]);
  });
});

describe("submitting", () => {
  beforeEach(() => {
    fake.answer("keys", []);
  });

  it("the shortcut verifies first, then closes and saves; the key is listed at once", async () => {
    const saved = deferred<ApiKey>();
    fake.answer("key_add", saved.promise);
    queryClient.setQueryData(queryKeys.keys, []);
    const { user, onClose } = open();
    await user.type(tokenField(), "  tok-typed  ");
    pressSubmitShortcut();
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(verified()).toEqual(["tok-typed"]);
    expect(fake.callsOf("key_add")).toEqual([{ request: { name: "Key 1", token: "tok-typed" } }]);
    expect(queryClient.getQueryData<ApiKey[]>(queryKeys.keys)?.map((k) => k.name)).toEqual(["Key 1"]);
    saved.resolve(makeKey("Key 1"));
    await waitFor(() => expect(toasts()).toEqual([["success", "Added Key 1"]]));
  });

  it("stops after a failed verification: nothing saved, the wizard stays", async () => {
    fake.answer("key_verify", reject({ code: "usage", message: "That does not look like a Cloudflare API token" }));
    const { user, onClose } = open();
    await user.type(tokenField(), "short");
    pressSubmitShortcut();
    await waitFor(() => expect(status()).toHaveTextContent("That does not look like a Cloudflare API token"));
    expect(onClose).not.toHaveBeenCalled();
    expect(fake.commands()).not.toContain("key_add");
  });

  it("an empty token shows its rule and verifies nothing", async () => {
    open();
    pressSubmitShortcut();
    expect(await screen.findByRole("alert")).toHaveTextContent("Paste the key from Cloudflare");
    expect(verified()).toEqual([]);
  });

  it("replaces a named key", async () => {
    fake.answer("key_replace", makeKey("Work"));
    const { user, onClose } = open("Work");
    expect(screen.getByRole("dialog", { name: "Replace Work" })).toHaveTextContent(
      "Paste a new key for it. The old one is forgotten.",
    );
    expect(screen.getByText("Name: Work")).toBeInTheDocument();
    expect(screen.queryByRole("textbox", { name: "Name:" })).toBeNull();
    await user.click(tokenField());
    await user.paste("tok-new");
    await waitFor(() => expect(submitButton(/Replace key/)).toBeEnabled());
    await user.click(submitButton(/Replace key/));
    expect(onClose).toHaveBeenCalled();
    expect(fake.callsOf("key_replace")).toEqual([{ request: { name: "Work", token: "tok-new" } }]);
    await waitFor(() => expect(toasts()).toEqual([["success", "Replaced Work"]]));
  });

  it("its submit does not reach an enclosing form", async () => {
    fake.answer("key_add", makeKey("Key 1"));
    const outer = vi.fn((e: { preventDefault(): void }) => e.preventDefault());
    const onClose = vi.fn();
    render(
      <QueryClientProvider client={queryClient}>
        <form onSubmit={outer}>
          <KeyWizard onClose={onClose} />
        </form>
      </QueryClientProvider>,
    );
    const user = userEvent.setup();
    await user.click(tokenField());
    await user.paste("tok-one");
    await waitFor(() => expect(submitButton(/Add key/)).toBeEnabled());
    await user.click(submitButton(/Add key/));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(outer).not.toHaveBeenCalled();
  });
});
