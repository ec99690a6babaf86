// Small API key records for tests.
import type { ApiKey, CloudflareAccount } from "../bindings";

export function makeAccount(id: string, fields: Partial<CloudflareAccount> = {}): CloudflareAccount {
  return { id, name: `Acc ${id}`, zone_count: 1, tunnel_count: 0, missing: [], ...fields };
}

export function makeKey(name: string, fields: Partial<ApiKey> = {}): ApiKey {
  return { name, added_at: "2026-01-05T10:00:00.000Z", accounts: [], health: "connected", missing: [], ...fields };
}
