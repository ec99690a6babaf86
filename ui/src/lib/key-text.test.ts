import { describe, expect, it } from "vitest";

import type { ApiKey, CloudflareAccount, TokenCheck } from "../bindings";
import { accountCounts, accountsByKey, keyWarning, verificationSummary } from "./key-text";
import { makeAccount, makeKey } from "../test/keys";

const account = (id: string, zones = 1, tunnels = 0): CloudflareAccount =>
  makeAccount(id, { zone_count: zones, tunnel_count: tunnels });

const key = (name: string, accounts: CloudflareAccount[], extra: Partial<ApiKey> = {}): ApiKey =>
  makeKey(name, { accounts, ...extra });

describe("accounts under each key", () => {
  it("lists an account under the first key that opens it", () => {
    const first = key("First", [account("a"), account("b")]);
    const second = key(
      "Second",
      ["a", "c", "b", "d", "e"].map((id) => account(id)),
    );
    const third = key("Third", [account("c")]);
    const shown = accountsByKey([first, second, third]);
    expect(shown.get("First")).toEqual({ shown: first.accounts, elsewhere: 0 });
    expect(shown.get("Second")?.shown.map((a) => a.id)).toEqual(["c", "d", "e"]);
    expect(shown.get("Second")?.elsewhere).toBe(2);
    expect(shown.get("Third")).toEqual({ shown: [], elsewhere: 1 });
  });
});

describe("texts", () => {
  const check = (fields: Partial<TokenCheck>): TokenCheck => ({
    account_id: "acct-1",
    account_name: "Solo",
    zones: [],
    present: [],
    missing: [],
    accounts: [],
    ...fields,
  });
  const zone = { id: "z", name: "a.dev", account: "Solo", account_id: "acct-1" };

  it.each([
    [check({ accounts: [account("1", 3), account("2", 1)] }), "Opens 2 accounts: Acc 1 (3 domains), Acc 2 (1 domain)"],
    [check({ zones: [zone] }), "Opens 1 account: Solo (1 domain)"],
    [check({}), "Opens 1 account: Solo (0 domains)"],
  ])("summary %#", (c, text) => {
    expect(verificationSummary(c)).toBe(text);
  });

  it.each([
    [account("x", 0, 0), "no domains · no tunnels"],
    [account("x", 1, 1), "1 domain · 1 tunnel"],
    [account("x", 4, 2), "4 domains · 2 tunnels"],
  ])("account line %#", (a, text) => {
    expect(accountCounts(a)).toBe(text);
  });

  it.each([
    [key("k", [], { health: "token_revoked", missing: ["dns_edit"] }), /^Cloudflare no longer accepts this key/],
    [
      key("k", [], { health: "needs_scope", missing: ["tunnel_edit", "dns_edit"] }),
      /^Missing permission: Cloudflare Tunnel Edit, DNS Edit$/,
    ],
    [key("k", [], { health: "unknown" }), undefined],
    [key("k", [], { health: "connected" }), undefined],
  ])("warning %#", (k, text) => {
    const warning = keyWarning(k);
    if (text === undefined) expect(warning).toBeUndefined();
    else expect(warning).toMatch(text);
  });
});
