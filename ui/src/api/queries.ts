// The cache's vocabulary: one key and one options record per entry, shared by screens, the event bridge and the
// mutations.
import { queryOptions } from "@tanstack/react-query";

import { commands, type DownloadProgress } from "../bindings";
import { autostart } from "../lib/bridge";
import { unwrap } from "../lib/rpc";

export const queryKeys = {
  connection: ["daemon-connection"],
  status: ["status"],
  settings: ["settings"],
  cloudflared: ["cloudflared"],
  download: ["cloudflared", "download"],
  sites: ["sites"],
  logs: (siteId: string) => ["logs", siteId] as const,
  keys: ["keys"],
  domains: ["domains"],
  localCa: ["local-ca"],
  skills: ["skills"],
  cli: ["cli-install"],
  launchAtLogin: ["launch-at-login"],
  edition: ["edition"],
  update: ["app-update"],
} as const;

const sixHours = 21_600_000;

export const connectionQuery = () =>
  queryOptions({ queryKey: queryKeys.connection, queryFn: () => commands.daemonConnection(), staleTime: Infinity });

export const statusQuery = () => queryOptions({ queryKey: queryKeys.status, queryFn: () => unwrap(commands.status()) });

export const settingsQuery = () =>
  queryOptions({ queryKey: queryKeys.settings, queryFn: () => unwrap(commands.settingsGet()) });

export const cloudflaredQuery = () =>
  queryOptions({ queryKey: queryKeys.cloudflared, queryFn: () => unwrap(commands.cloudflaredInfo()) });

/** Progress of the daemon's cloudflared download: written by events and mutations only. */
export const downloadQuery = () =>
  queryOptions({
    queryKey: queryKeys.download,
    queryFn: (): DownloadProgress | null => null,
    staleTime: Infinity,
  });

export const sitesQuery = () => queryOptions({ queryKey: queryKeys.sites, queryFn: () => unwrap(commands.sites()) });

export const logLimit = 50;

export const logsQuery = (siteId: string) =>
  queryOptions({
    queryKey: queryKeys.logs(siteId),
    queryFn: () => unwrap(commands.logs({ source: siteId, tail: logLimit })),
    staleTime: Infinity,
  });

export const keysQuery = () => queryOptions({ queryKey: queryKeys.keys, queryFn: () => unwrap(commands.keys()) });

export const domainsQuery = () =>
  queryOptions({ queryKey: queryKeys.domains, queryFn: () => unwrap(commands.domains()) });

export const localCaQuery = () =>
  queryOptions({ queryKey: queryKeys.localCa, queryFn: () => unwrap(commands.localCa()) });

export const skillsQuery = () => queryOptions({ queryKey: queryKeys.skills, queryFn: () => unwrap(commands.skills()) });

export const cliQuery = () => queryOptions({ queryKey: queryKeys.cli, queryFn: () => commands.cliStatus() });

export const launchAtLoginQuery = () =>
  queryOptions({ queryKey: queryKeys.launchAtLogin, queryFn: () => autostart.isEnabled() });

export const editionQuery = () =>
  queryOptions({ queryKey: queryKeys.edition, queryFn: () => commands.appEdition(), staleTime: Infinity });

export const updateQuery = () =>
  queryOptions({
    queryKey: queryKeys.update,
    queryFn: () => unwrap(commands.updateCheck()),
    staleTime: sixHours,
    refetchInterval: sixHours,
    refetchIntervalInBackground: true,
    refetchOnWindowFocus: false,
    retry: false,
  });
