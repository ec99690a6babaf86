// The key name and token rules, the proposed name of a new key and the address of Cloudflare's token page.

/** Cloudflare's dashboard, which serves the API-token page. */
export const cloudflareDashboard = "https://dash.cloudflare.com";

// The permissions a key needs, in the order the token page lists them.
const permissionGroups = [
  { key: "argotunnel", type: "edit" },
  { key: "dns", type: "edit" },
  { key: "zone", type: "read" },
  { key: "account_settings", type: "read" },
] as const;

/** The token page with the needed permissions filled in, for a token of this name. */
export function tokenPageUrl(name: string): string {
  const query = new URLSearchParams([
    ["permissionGroupKeys", JSON.stringify(permissionGroups)],
    ["accountId", "*"],
    ["zoneId", "all"],
    ["name", name],
  ]);
  return `${cloudflareDashboard}/profile/api-tokens?${query.toString()}`;
}

/** "Key N" with the smallest N from 1 that no key is named exactly. */
export function defaultKeyName(names: readonly string[]): string {
  const taken = new Set(names);
  let n = 1;
  while (taken.has(`Key ${n}`)) n += 1;
  return `Key ${n}`;
}

export const maxKeyName = 64;

/** The first rule a key name breaks, or none. Lengths count UTF-16 code units of the trimmed text. */
export function keyNameError(value: string): string | undefined {
  const name = value.trim();
  if (name.length < 1) return "Give the key a name";
  if (name.length > maxKeyName) return "Up to 64 characters";
  return undefined;
}

export function tokenError(value: string): string | undefined {
  return value.trim().length < 1 ? "Paste the key from Cloudflare" : undefined;
}

/** The rename rules: a valid name that no other key has (exactly, case-sensitive). */
export function renameError(value: string, from: string, names: readonly string[]): string | undefined {
  const error = keyNameError(value);
  if (error) return error;
  const name = value.trim();
  if (names.some((other) => other !== from && other === name)) return "Another key already has this name";
  return undefined;
}
