// The remaining mutations: installing cloudflared, starting the daemon, revealing its logs, open at login.
import { type MutationOptions, type QueryClient, useMutation, useQueryClient } from "@tanstack/react-query";

import { commands, type CloudflaredInfo, type DaemonConnection } from "../../bindings";
import { autostart } from "../../lib/bridge";
import { unwrap } from "../../lib/rpc";
import { reportError, toast } from "../../lib/toast";
import { cloudflaredQuery, connectionQuery, downloadQuery, launchAtLoginQuery, queryKeys } from "../queries";

export function cloudflaredInstallMutation(queryClient: QueryClient): MutationOptions<CloudflaredInfo> {
  return {
    mutationFn: () => unwrap(commands.cloudflaredInstall()),
    onSuccess: (info) => {
      queryClient.setQueryData(cloudflaredQuery().queryKey, info);
      toast(`cloudflared ${info.version ?? ""} is ready`, "success");
    },
    onError: reportError,
    onSettled: () => {
      queryClient.setQueryData(downloadQuery().queryKey, null);
    },
  };
}

type ConnectionRollback = { previous: DaemonConnection | undefined };

export function daemonStartMutation(queryClient: QueryClient): MutationOptions<null, Error, void, ConnectionRollback> {
  return {
    onMutate: () => {
      const previous = queryClient.getQueryData(connectionQuery().queryKey);
      queryClient.setQueryData(connectionQuery().queryKey, { state: "connecting", error: null });
      return { previous };
    },
    // Further states arrive as "daemon-connection" events.
    mutationFn: () => unwrap(commands.daemonStart()),
    onError: (error, _variables, rollback) => {
      if (rollback?.previous) queryClient.setQueryData(connectionQuery().queryKey, rollback.previous);
      reportError(error);
    },
  };
}

export function revealLogsMutation(): MutationOptions<null> {
  return { mutationFn: () => unwrap(commands.revealDaemonLogs()), onError: reportError };
}

type SwitchRollback = { previous: boolean | undefined };

export function launchAtLoginMutation(queryClient: QueryClient): MutationOptions<void, Error, boolean, SwitchRollback> {
  return {
    scope: { id: "launch-at-login" },
    onMutate: async (on) => {
      await queryClient.cancelQueries({ queryKey: queryKeys.launchAtLogin });
      const previous = queryClient.getQueryData(launchAtLoginQuery().queryKey);
      queryClient.setQueryData(launchAtLoginQuery().queryKey, on);
      return { previous };
    },
    mutationFn: (on) => (on ? autostart.enable() : autostart.disable()),
    onError: (error, _on, rollback) => {
      if (rollback?.previous !== undefined) queryClient.setQueryData(launchAtLoginQuery().queryKey, rollback.previous);
      reportError(error);
    },
    // The switch shows the real state afterwards.
    onSettled: () => queryClient.invalidateQueries({ queryKey: queryKeys.launchAtLogin }),
  };
}

export function useCloudflaredInstallMutation() {
  return useMutation(cloudflaredInstallMutation(useQueryClient()));
}

export function useDaemonStartMutation() {
  return useMutation(daemonStartMutation(useQueryClient()));
}

export function useRevealLogsMutation() {
  return useMutation(revealLogsMutation());
}

export function useLaunchAtLoginMutation() {
  return useMutation(launchAtLoginMutation(useQueryClient()));
}
