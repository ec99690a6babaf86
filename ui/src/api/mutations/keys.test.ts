import { MutationObserver, type MutationOptions, type QueryClient } from "@tanstack/react-query";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { ApiKey, CloudflareAccount, DomainGroup, TokenCheck, Zone } from "../../bindings";
import { Secret } from "../../lib/secret";
import { useToasts } from "../../lib/toast";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { testQueryClient } from "../../test/query";
import { queryKeys } from "../queries";
import {
  listedKey,
  mergeDomains,
  mergeKey,
  removeKeyMutation,
  renameKeyMutation,
  restoreKey,
  saveKeyMutation,
} from "./keys";
import { makeAccount, makeKey } from "../../test/keys";

let fake: FakeBridge;
let queryClient: QueryClient;

beforeEach(() => {
  fake = new FakeBridge().install();
  queryClient = testQueryClient();
  useToasts.setState({ toasts: [] });
});

function run<TData, TVariables, TContext>(
  options: MutationOptions<TData, Error, TVariables, TContext>,
  variables: TVariables,
): Promise<unknown> {
  return new MutationObserver(queryClient, options).mutate(variables).catch(() => undefined);
}

const toasts = () => useToasts.getState().toasts.map((t) => [t.tone, t.description]);
const keyNames = () => queryClient.getQueryData<ApiKey[]>(queryKeys.keys)?.map((k) => k.name);
const groups = () =>
  queryClient.getQueryData<DomainGroup[]>(queryKeys.domains)?.map((g) => `${g.account.id}/${g.account.name}/${g.key}`);

const account = (id: string, zones = 1): CloudflareAccount => makeAccount(id, { zone_count: zones, tunnel_count: 2 });
const zone = (name: string, accountId: string, accountName = `Zone acc ${accountId}`): Zone => ({
  id: `z-${name}`,
  name,
  account: accountName,
  account_id: accountId,
});
const check = (fields: Partial<TokenCheck> = {}): TokenCheck => ({
  account_id: "a1",
  account_name: "Solo",
  zones: [],
  present: ["tunnel_edit"],
  missing: [],
  accounts: [],
  ...fields,
});
const key = (name: string, accounts: CloudflareAccount[] = []): ApiKey => makeKey(name, { accounts });
const group = (id: string, keyName: string): DomainGroup => ({
  account: { id, name: `Acc ${id}` },
  key: keyName,
  zones: [zone(`${id}.dev`, id)],
});

describe("the key as it will be listed", () => {
  const now = new Date("2026-03-04T05:06:07.089Z");
  it.each([
    [
      "the check's accounts",
      check({ accounts: [account("x"), account("y")], zones: [zone("a.dev", "x")] }),
      { accounts: ["x", "y"], health: "connected" },
    ],
    [
      "one account built from the check",
      check({ zones: [zone("a.dev", "a1"), zone("b.dev", "a1")], missing: ["dns_edit"] }),
      { accounts: ["a1"], health: "needs_scope" },
    ],
  ])("%s", (_what, c, expected) => {
    const listed = listedKey("K", c, now);
    expect(listed.added_at).toBe("2026-03-04T05:06:07.089Z");
    expect(listed.accounts.map((a) => a.id)).toEqual(expected.accounts);
    expect(listed.health).toBe(expected.health);
    expect(listed.missing).toEqual(c.missing);
  });

  it("builds the lone account from the check's name, zones and missing permissions", () => {
    const c = check({ zones: [zone("a.dev", "a1"), zone("b.dev", "a1")], missing: ["dns_edit"] });
    expect(listedKey("K", c, now).accounts).toEqual([
      { id: "a1", name: "Solo", zone_count: 2, tunnel_count: 0, missing: ["dns_edit"] },
    ]);
  });

  it.each([
    [undefined, ["New"]],
    [
      [key("A"), key("B")],
      ["A", "B", "New"],
    ],
    [
      [key("A"), key("New"), key("B")],
      ["A", "New", "B"],
    ],
  ])("merged into %j", (keys, names) => {
    const merged = mergeKey(keys, { ...key("New"), health: "needs_scope" });
    expect(merged.map((k) => k.name)).toEqual(names);
    expect(merged.find((k) => k.name === "New")?.health).toBe("needs_scope");
  });

  it.each([
    [
      "accounts no group has, in order of first appearance",
      [zone("a.dev", "x"), zone("b.dev", "y"), zone("c.dev", "x")],
      ["known/Acc known/Old", "x/Zone acc x/New", "y/Zone acc y/New"],
    ],
    ["an account already grouped adds nothing", [zone("a.dev", "known")], ["known/Acc known/Old"]],
    ["an empty account id adds no group", [zone("a.dev", "")], ["known/Acc known/Old"]],
    [
      "a zone without its account's name takes the check's",
      [zone("a.dev", "x", "")],
      ["known/Acc known/Old", "x/Solo/New"],
    ],
  ])("domains: %s", (_what, zones, expected) => {
    const merged = mergeDomains([group("known", "Old")], "New", check({ zones }));
    expect(merged.map((g) => `${g.account.id}/${g.account.name}/${g.key}`)).toEqual(expected);
  });

  it("groups hold their own zones", () => {
    const merged = mergeDomains(
      [],
      "New",
      check({ zones: [zone("a.dev", "x"), zone("b.dev", "y"), zone("c.dev", "x")] }),
    );
    expect(merged.map((g) => g.zones.map((z) => z.name))).toEqual([["a.dev", "c.dev"], ["b.dev"]]);
  });
});

describe("restoring a removed key", () => {
  it.each([
    ["at its index", [key("A"), key("C")], 1, ["A", "B", "C"]],
    ["at the end when the list shrank", [key("A")], 3, ["A", "B"]],
    ["at the start for a negative index", [key("A")], -1, ["B", "A"]],
    ["not when a key of that name reappeared", [key("A"), key("B"), key("C")], 0, ["A", "B", "C"]],
    ["as the only key when nothing is cached", undefined, 2, ["B"]],
  ])("%s", (_what, keys, index, names) => {
    expect(restoreKey(keys, key("B"), index).map((k) => k.name)).toEqual(names);
  });
});

describe("saving a key", () => {
  const variables = (token: string, mode: "add" | "replace" = "add") => ({
    mode,
    name: "Key 2",
    token: new Secret(token),
    check: check({ accounts: [account("x")], zones: [zone("x.dev", "x")], missing: ["dns_edit"] }),
  });

  beforeEach(() => {
    queryClient.setQueryData(queryKeys.keys, [key("Key 1")]);
    queryClient.setQueryData(queryKeys.domains, [group("known", "Key 1")]);
  });

  it.each([
    ["add", "key_add", "Added Key 2"],
    ["replace", "key_replace", "Replaced Key 2"],
  ] as const)(
    "%s: lists the key at once, sends the token once, toasts the answered name",
    async (mode, command, text) => {
      const answer = deferred<ApiKey>();
      fake.answer(command, answer.promise).answer("keys", []).answer("domains", []);
      const vars = variables("tok-secret-1", mode);
      const done = run(saveKeyMutation(queryClient), vars);
      await vi.waitFor(() =>
        expect(fake.callsOf(command)).toEqual([{ request: { name: "Key 2", token: "tok-secret-1" } }]),
      );
      expect(keyNames()).toEqual(["Key 1", "Key 2"]);
      expect(groups()).toEqual(["known/Acc known/Key 1", "x/Zone acc x/Key 2"]);
      // The mutation cache holds no token once the call is sent.
      expect(
        JSON.stringify(
          queryClient
            .getMutationCache()
            .getAll()
            .map((m) => m.state.variables),
        ),
      ).not.toContain("tok-secret-1");
      expect(vars.token.take()).toBe("");
      answer.resolve(key("Key 2"));
      await done;
      expect(toasts()).toEqual([["success", text]]);
      expect(queryClient.getQueryState(queryKeys.keys)?.isInvalidated).toBe(true);
      expect(queryClient.getQueryState(queryKeys.domains)?.isInvalidated).toBe(true);
    },
  );

  it("a failure puts both lists back and reports the message", async () => {
    fake.answer("key_add", reject({ code: "already_exists", message: "A key named Key 2 already exists" }));
    fake.answer("keys", deferred().promise).answer("domains", deferred().promise);
    await run(saveKeyMutation(queryClient), variables("tok"));
    expect(keyNames()).toEqual(["Key 1"]);
    expect(groups()).toEqual(["known/Acc known/Key 1"]);
    expect(toasts()).toEqual([["error", "A key named Key 2 already exists"]]);
  });
});

describe("renaming and removing", () => {
  beforeEach(() => {
    queryClient.setQueryData(queryKeys.keys, [key("A"), key("B"), key("C")]);
    queryClient.setQueryData(queryKeys.domains, [group("1", "B"), group("2", "A"), group("3", "B")]);
    fake.answer("keys", deferred().promise).answer("domains", deferred().promise);
  });

  it("renames in both lists at once and toasts the answered name", async () => {
    const answer = deferred<ApiKey>();
    fake.answer("key_rename", answer.promise);
    const done = run(renameKeyMutation(queryClient), { from: "B", to: "Bee" });
    await vi.waitFor(() => expect(fake.callsOf("key_rename")).toEqual([{ request: { from: "B", to: "Bee" } }]));
    expect(keyNames()).toEqual(["A", "Bee", "C"]);
    expect(groups()).toEqual(["1/Acc 1/Bee", "2/Acc 2/A", "3/Acc 3/Bee"]);
    answer.resolve(key("Bee"));
    await done;
    expect(toasts()).toEqual([["success", "Renamed B to Bee"]]);
  });

  it("a failed rename puts both lists back", async () => {
    fake.answer("key_rename", reject({ code: "conflict", message: "no" }));
    await run(renameKeyMutation(queryClient), { from: "B", to: "Bee" });
    expect(keyNames()).toEqual(["A", "B", "C"]);
    expect(groups()).toEqual(["1/Acc 1/B", "2/Acc 2/A", "3/Acc 3/B"]);
    expect(toasts()).toEqual([["error", "no"]]);
  });

  it("removes at once and toasts on success", async () => {
    fake.answer("key_remove", null);
    await run(removeKeyMutation(queryClient), "B");
    expect(keyNames()).toEqual(["A", "C"]);
    expect(groups()).toEqual(["1/Acc 1/B", "2/Acc 2/A", "3/Acc 3/B"]);
    expect(toasts()).toEqual([["neutral", "Removed B"]]);
  });

  it.each([
    ["puts the key back at its index", () => undefined, ["A", "B", "C"]],
    [
      "leaves a key of that name that reappeared meanwhile",
      () => queryClient.setQueryData(queryKeys.keys, [key("B"), key("A"), key("C")]),
      ["B", "A", "C"],
    ],
  ])("a failed removal %s", async (_what, meanwhile, names) => {
    const answer = deferred();
    fake.answer("key_remove", answer.promise);
    const done = run(removeKeyMutation(queryClient), "B");
    await vi.waitFor(() => expect(keyNames()).toEqual(["A", "C"]));
    meanwhile();
    answer.reject({ code: "conflict", message: "The site x uses the key B" });
    await done;
    expect(keyNames()).toEqual(names);
    expect(toasts()).toEqual([["error", "The site x uses the key B"]]);
  });
});
