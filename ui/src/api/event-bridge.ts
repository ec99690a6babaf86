// Writes the daemon's UI events into the page's cache, so that changes made anywhere show at once.
import type { QueryClient } from "@tanstack/react-query";

import type { ClientInfo, DaemonConnection, DaemonEvent, DaemonStatus } from "../bindings";
import { toast } from "../lib/toast";
import { appendLogLine } from "./logs";
import {
  cloudflaredQuery,
  connectionQuery,
  downloadQuery,
  localCaQuery,
  queryKeys,
  settingsQuery,
  sitesQuery,
  statusQuery,
} from "./queries";
import { dropSite, upsertSite } from "./site-list";

export function applyConnection(queryClient: QueryClient, connection: DaemonConnection): void {
  const before = queryClient.getQueryData(connectionQuery().queryKey)?.state;
  queryClient.setQueryData(connectionQuery().queryKey, connection);
  // The daemon is back: everything a screen shows may have changed meanwhile.
  if (connection.state === "connected" && before !== "connected") {
    void queryClient.invalidateQueries({ predicate: (query) => query.queryKey[0] !== queryKeys.connection[0] });
  }
}

/** Who did it, then what: "stopped from CLI: myapp.local". */
export function actionText(by: ClientInfo, description: string): string {
  let who: string;
  if (by.name) who = `by ${by.name}`;
  else if (by.kind === "daemon") who = "by the daemon";
  else who = "from CLI";
  const space = description.indexOf(" ");
  if (space < 0) return `${description} ${who}`;
  return `${description.slice(0, space)} ${who}: ${description.slice(space + 1)}`;
}

function patchStatus(queryClient: QueryClient, change: Partial<DaemonStatus>): void {
  queryClient.setQueryData(statusQuery().queryKey, (status) => status && { ...status, ...change });
}

export function applyDaemonEvent(queryClient: QueryClient, event: DaemonEvent): void {
  switch (event.type) {
    case "site_changed": {
      const site = event.data;
      // A removal under way would be undone by the daemon's last word on the site.
      if (queryClient.isMutating({ mutationKey: ["site", site.id, "remove"] }) > 0) return;
      queryClient.setQueryData(sitesQuery().queryKey, (list) => list && upsertSite(list, site));
      return;
    }
    case "site_removed": {
      const { id } = event.data;
      dropSite(queryClient, id);
      queryClient.removeQueries({ queryKey: queryKeys.logs(id) });
      return;
    }
    case "log":
      appendLogLine(queryClient, event.data);
      return;
    case "download_progress":
      queryClient.setQueryData(downloadQuery().queryKey, event.data);
      return;
    case "cloudflared_changed":
      queryClient.setQueryData(cloudflaredQuery().queryKey, event.data);
      queryClient.setQueryData(downloadQuery().queryKey, null);
      patchStatus(queryClient, { cloudflared: event.data });
      return;
    case "keys_changed":
      void queryClient.invalidateQueries({ queryKey: queryKeys.keys });
      void queryClient.invalidateQueries({ queryKey: queryKeys.domains });
      void queryClient.invalidateQueries({ queryKey: queryKeys.sites });
      return;
    case "settings_changed":
      queryClient.setQueryData(settingsQuery().queryKey, event.data);
      return;
    case "local_ca_changed":
      queryClient.setQueryData(localCaQuery().queryKey, event.data);
      return;
    case "action":
      if (event.data.by.kind !== "desktop") toast(actionText(event.data.by, event.data.description));
      return;
    case "online":
      patchStatus(queryClient, { online: event.data.online });
      return;
    case "daemon_stopping":
      queryClient.setQueryData(connectionQuery().queryKey, { state: "down", error: "Rulvo is stopping" });
      return;
  }
}
