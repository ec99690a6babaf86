// Adding, replacing, renaming and removing API keys: the lists change at once and come back on failure; both are
// fetched again afterwards, since the daemon decides what a key opens.
import { type MutationOptions, type QueryClient, useMutation, useQueryClient } from "@tanstack/react-query";

import { type ApiKey, commands, type DomainGroup, type TokenCheck, type Zone } from "../../bindings";
import { unwrap } from "../../lib/rpc";
import type { Secret } from "../../lib/secret";
import { reportError, toast } from "../../lib/toast";
import { queryKeys } from "../queries";

export type KeySaveMode = "add" | "replace";

export type SaveKeyVariables = { mode: KeySaveMode; name: string; token: Secret; check: TokenCheck };

type KeyLists = { keys: ApiKey[] | undefined; domains: DomainGroup[] | undefined };

/** The key as the daemon will list it, built from the check that verified its token. */
export function listedKey(name: string, check: TokenCheck, now: Date = new Date()): ApiKey {
  const accounts =
    check.accounts.length > 0
      ? check.accounts
      : [
          {
            id: check.account_id,
            name: check.account_name,
            zone_count: check.zones.length,
            tunnel_count: 0,
            missing: check.missing,
          },
        ];
  return {
    name,
    added_at: now.toISOString(),
    accounts,
    health: check.missing.length > 0 ? "needs_scope" : "connected",
    missing: check.missing,
  };
}

/** A key of the same name is replaced where it stands, a new one goes last. */
export function mergeKey(keys: readonly ApiKey[] | undefined, key: ApiKey): ApiKey[] {
  if (!keys) return [key];
  const at = keys.findIndex((k) => k.name === key.name);
  if (at < 0) return [...keys, key];
  return keys.map((k, i) => (i === at ? key : k));
}

/** The check's zones as groups of the accounts no cached group has yet; a zone without an account id joins none. */
export function mergeDomains(groups: readonly DomainGroup[], keyName: string, check: TokenCheck): DomainGroup[] {
  const added = new Map<string, Zone[]>();
  for (const zone of check.zones) {
    if (zone.account_id === "" || groups.some((g) => g.account.id === zone.account_id)) continue;
    added.set(zone.account_id, [...(added.get(zone.account_id) ?? []), zone]);
  }
  const fresh = [...added].map(([id, zones]) => ({
    account: { id, name: zones[0]?.account || check.account_name },
    key: keyName,
    zones,
  }));
  return [...groups, ...fresh];
}

/** Puts a removed key back where it stood, unless a key of its name came back meanwhile. */
export function restoreKey(keys: readonly ApiKey[] | undefined, key: ApiKey, index: number): ApiKey[] {
  if (!keys) return [key];
  if (keys.some((k) => k.name === key.name)) return [...keys];
  const at = Math.min(Math.max(index, 0), keys.length);
  return [...keys.slice(0, at), key, ...keys.slice(at)];
}

async function snapshot(queryClient: QueryClient): Promise<KeyLists> {
  await Promise.all([
    queryClient.cancelQueries({ queryKey: queryKeys.keys }),
    queryClient.cancelQueries({ queryKey: queryKeys.domains }),
  ]);
  return {
    keys: queryClient.getQueryData<ApiKey[]>(queryKeys.keys),
    domains: queryClient.getQueryData<DomainGroup[]>(queryKeys.domains),
  };
}

function restore(queryClient: QueryClient, lists: KeyLists | undefined): void {
  if (!lists) return;
  queryClient.setQueryData(queryKeys.keys, lists.keys);
  queryClient.setQueryData(queryKeys.domains, lists.domains);
}

function refresh(queryClient: QueryClient): Promise<unknown> {
  return Promise.all([
    queryClient.invalidateQueries({ queryKey: queryKeys.keys }),
    queryClient.invalidateQueries({ queryKey: queryKeys.domains }),
  ]);
}

// Finished key mutations leave the cache at once: nothing of them is worth keeping.
const gone = { gcTime: 0 } as const;

export function saveKeyMutation(queryClient: QueryClient): MutationOptions<ApiKey, Error, SaveKeyVariables, KeyLists> {
  return {
    ...gone,
    mutationKey: ["keys", "save"],
    onMutate: async ({ name, check }) => {
      const before = await snapshot(queryClient);
      queryClient.setQueryData(queryKeys.keys, mergeKey(before.keys, listedKey(name, check)));
      if (before.domains) queryClient.setQueryData(queryKeys.domains, mergeDomains(before.domains, name, check));
      return before;
    },
    mutationFn: ({ mode, name, token }) => {
      const request = { name, token: token.take() };
      return unwrap(mode === "add" ? commands.keyAdd(request) : commands.keyReplace(request));
    },
    onSuccess: (key, { mode }) => {
      toast(`${mode === "add" ? "Added" : "Replaced"} ${key.name}`, "success");
    },
    onError: (error, _variables, before) => {
      restore(queryClient, before);
      reportError(error);
    },
    onSettled: () => refresh(queryClient),
  };
}

export type RenameKeyVariables = { from: string; to: string };

export function renameKeyMutation(
  queryClient: QueryClient,
): MutationOptions<ApiKey, Error, RenameKeyVariables, KeyLists> {
  return {
    ...gone,
    mutationKey: ["keys", "rename"],
    onMutate: async ({ from, to }) => {
      const before = await snapshot(queryClient);
      if (before.keys) {
        queryClient.setQueryData(
          queryKeys.keys,
          before.keys.map((k) => (k.name === from ? { ...k, name: to } : k)),
        );
      }
      if (before.domains) {
        queryClient.setQueryData(
          queryKeys.domains,
          before.domains.map((g) => (g.key === from ? { ...g, key: to } : g)),
        );
      }
      return before;
    },
    mutationFn: (request) => unwrap(commands.keyRename(request)),
    onSuccess: (key, { from }) => {
      if (key.name !== from) toast(`Renamed ${from} to ${key.name}`, "success");
    },
    onError: (error, _variables, before) => {
      restore(queryClient, before);
      reportError(error);
    },
    onSettled: () => refresh(queryClient),
  };
}

type Removed = { key: ApiKey; index: number } | undefined;

export function removeKeyMutation(queryClient: QueryClient): MutationOptions<null, Error, string, Removed> {
  return {
    ...gone,
    mutationKey: ["keys", "remove"],
    onMutate: async (name) => {
      await queryClient.cancelQueries({ queryKey: queryKeys.keys });
      const keys = queryClient.getQueryData<ApiKey[]>(queryKeys.keys);
      const index = keys?.findIndex((k) => k.name === name) ?? -1;
      const key = keys?.[index];
      if (!keys || !key) return undefined;
      queryClient.setQueryData(
        queryKeys.keys,
        keys.filter((_, i) => i !== index),
      );
      return { key, index };
    },
    mutationFn: (name) => unwrap(commands.keyRemove(name)),
    onSuccess: (_data, name) => {
      toast(`Removed ${name}`);
    },
    onError: (error, _name, removed) => {
      if (removed) {
        queryClient.setQueryData(
          queryKeys.keys,
          restoreKey(queryClient.getQueryData<ApiKey[]>(queryKeys.keys), removed.key, removed.index),
        );
      }
      reportError(error);
    },
    onSettled: () => refresh(queryClient),
  };
}

export const useSaveKey = () => useMutation(saveKeyMutation(useQueryClient()));
export const useRenameKey = () => useMutation(renameKeyMutation(useQueryClient()));
export const useRemoveKey = () => useMutation(removeKeyMutation(useQueryClient()));
