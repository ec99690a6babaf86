// Texts built from API keys, their accounts and token checks, shared by the key wizard and the keys dialog.
import type { ApiKey, CloudflareAccount, Permission, TokenCheck } from "../bindings";
import { plural } from "./time";

export const permissionLabels: Record<Permission, string> = {
  tunnel_edit: "Cloudflare Tunnel Edit",
  dns_edit: "DNS Edit",
  zone_read: "Zone Read",
  account_settings_read: "Account Settings Read",
};

export function permissionList(permissions: readonly Permission[]): string {
  return permissions.map((p) => permissionLabels[p]).join(", ");
}

export function missingText(permissions: readonly Permission[]): string {
  return `Missing permission: ${permissionList(permissions)}`;
}

export const accountsText = (count: number) => plural(count, "account");
export const domainsText = (count: number) => plural(count, "domain");

/** The accounts a check opens: its own list, or the one account it names with the zones it found. */
export function checkedAccounts(check: TokenCheck): { name: string; zone_count: number }[] {
  if (check.accounts.length > 0) return check.accounts;
  return [{ name: check.account_name, zone_count: check.zones.length }];
}

/** "Opens 2 accounts: Acme (3 domains), Lab (1 domain)". */
export function verificationSummary(check: TokenCheck): string {
  const accounts = checkedAccounts(check);
  const each = accounts.map((a) => `${a.name} (${domainsText(a.zone_count)})`).join(", ");
  return `Opens ${accountsText(accounts.length)}: ${each}`;
}

/** The line under a key's warning colour, or none. */
export function keyWarning(key: ApiKey): string | undefined {
  if (key.health === "token_revoked") {
    return "Cloudflare no longer accepts this key. Replace it to keep custom domains working.";
  }
  if (key.missing.length > 0) return missingText(key.missing);
  return undefined;
}

function countText(count: number, word: string): string {
  return count === 0 ? `no ${word}s` : plural(count, word);
}

/** "3 domains · no tunnels". */
export function accountCounts(account: CloudflareAccount): string {
  return `${countText(account.zone_count, "domain")} · ${countText(account.tunnel_count, "tunnel")}`;
}

export type KeyAccounts = { shown: CloudflareAccount[]; elsewhere: number };

/** Each account is listed once, under the first key in list order that opens it. */
export function accountsByKey(keys: readonly ApiKey[]): Map<string, KeyAccounts> {
  const seen = new Set<string>();
  const out = new Map<string, KeyAccounts>();
  for (const key of keys) {
    const shown = key.accounts.filter((a) => !seen.has(a.id));
    for (const account of shown) seen.add(account.id);
    out.set(key.name, { shown, elsewhere: key.accounts.length - shown.length });
  }
  return out;
}
