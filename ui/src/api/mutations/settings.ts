// Settings changes and the choice of cloudflared: queued in one scope, each laid over the ones before it.
import { type MutationOptions, type QueryClient, useMutation, useQueryClient } from "@tanstack/react-query";

import { commands, type CloudflaredInfo, type Settings } from "../../bindings";
import { unwrap } from "../../lib/rpc";
import { reportError } from "../../lib/toast";
import { cloudflaredQuery, queryKeys, settingsQuery } from "../queries";

type SettingsRollback = { previous: Settings | undefined };

const settingsKey = ["settings"];

function aloneInSettings(queryClient: QueryClient): boolean {
  return queryClient.isMutating({ mutationKey: settingsKey }) <= 1;
}

export function mergeSettings(current: Settings, change: Partial<Settings>): Settings {
  const merged = { ...current, ...change };
  if (merged.cloudflared_path == null) delete merged.cloudflared_path;
  return merged;
}

export async function patchSettings(queryClient: QueryClient, change: Partial<Settings>): Promise<SettingsRollback> {
  await queryClient.cancelQueries({ queryKey: queryKeys.settings });
  const previous = queryClient.getQueryData(settingsQuery().queryKey);
  if (previous) queryClient.setQueryData(settingsQuery().queryKey, mergeSettings(previous, change));
  return { previous };
}

export function rollbackSettings(queryClient: QueryClient, rollback: SettingsRollback | undefined): void {
  if (!rollback?.previous || !aloneInSettings(queryClient)) return;
  queryClient.setQueryData(settingsQuery().queryKey, rollback.previous);
  void queryClient.invalidateQueries({ queryKey: queryKeys.settings });
}

export function settingsMutation(
  queryClient: QueryClient,
): MutationOptions<Settings, Error, Partial<Settings>, SettingsRollback> {
  return {
    mutationKey: settingsKey,
    scope: { id: "settings" },
    onMutate: (change) => patchSettings(queryClient, change),
    mutationFn: async (change) => {
      // The cached settings already hold the optimistic changes of every settings change started so far.
      const current = await queryClient.query({ ...settingsQuery(), staleTime: "static" });
      return unwrap(commands.settingsSet(mergeSettings(current, change)));
    },
    onSuccess: (settings) => {
      if (aloneInSettings(queryClient)) queryClient.setQueryData(settingsQuery().queryKey, settings);
      // The settings may change which cloudflared runs; by prefix this refreshes the download entry too.
      void queryClient.invalidateQueries({ queryKey: queryKeys.cloudflared });
    },
    onError: (error, _change, rollback) => {
      rollbackSettings(queryClient, rollback);
      reportError(error);
    },
  };
}

export function cloudflaredPathMutation(
  queryClient: QueryClient,
): MutationOptions<CloudflaredInfo, Error, string | null, SettingsRollback> {
  return {
    mutationKey: settingsKey,
    scope: { id: "settings" },
    onMutate: (path) => patchSettings(queryClient, { cloudflared_path: path }),
    mutationFn: (path) => unwrap(commands.cloudflaredUse(path)),
    onSuccess: (info) => {
      queryClient.setQueryData(cloudflaredQuery().queryKey, info);
      if (aloneInSettings(queryClient)) void queryClient.invalidateQueries({ queryKey: queryKeys.settings });
    },
    onError: (error, _path, rollback) => {
      rollbackSettings(queryClient, rollback);
      reportError(error);
    },
  };
}

export function useSettingsMutation() {
  return useMutation(settingsMutation(useQueryClient()));
}

export function useCloudflaredPathMutation() {
  return useMutation(cloudflaredPathMutation(useQueryClient()));
}
