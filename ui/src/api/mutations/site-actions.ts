// Start, stop, change and removal of one site: optimistic, one at a time per site, rolled back on failure.
import { type MutationOptions, type QueryClient, useMutation, useQueryClient } from "@tanstack/react-query";

import { commands, type Site, type UpdateSite } from "../../bindings";
import { unwrap } from "../../lib/rpc";
import { siteName } from "../../lib/site-text";
import { reportError, toast } from "../../lib/toast";
import { queryKeys } from "../queries";
import { patchSite, refreshSitesWhenIdle, restoreSite, type SiteRollback, storeSite } from "../site-list";

function siteMutation<TData, TVariables>(
  queryClient: QueryClient,
  id: string,
  options: {
    remove?: boolean;
    command: (variables: TVariables) => Promise<TData>;
    change: (site: Site, variables: TVariables) => Site | null;
    succeeded: (data: TData, rollback: SiteRollback) => void;
  },
): MutationOptions<TData, Error, TVariables, SiteRollback> {
  const key = ["site", id];
  // Only the last change of a burst stores its answer or rolls back, so a late answer never undoes a queued change.
  const alone = () => queryClient.isMutating({ mutationKey: key }) <= 1;
  return {
    mutationKey: options.remove ? [...key, "remove"] : key,
    scope: { id: `site:${id}` },
    mutationFn: options.command,
    onMutate: (variables) => patchSite(queryClient, id, (site) => options.change(site, variables)),
    onSuccess: (data, _variables, rollback) => {
      options.succeeded(data, rollback);
    },
    onError: (error, _variables, rollback) => {
      if (rollback && alone()) {
        restoreSite(queryClient, rollback);
        refreshSitesWhenIdle(queryClient);
      }
      reportError(error);
    },
  };
}

export function siteActions(queryClient: QueryClient, id: string) {
  const alone = () => queryClient.isMutating({ mutationKey: ["site", id] }) <= 1;
  const storeWhenAlone = (site: Site) => {
    if (alone()) storeSite(queryClient, site);
  };
  return {
    start: siteMutation<Site, void>(queryClient, id, {
      command: () => unwrap(commands.siteStart(id)),
      change: (site) => {
        const { problem: _problem, ...rest } = site;
        return { ...rest, enabled: true, status: "starting" };
      },
      succeeded: storeWhenAlone,
    }),
    stop: siteMutation<Site, void>(queryClient, id, {
      command: () => unwrap(commands.siteStop(id)),
      change: (site) => ({ ...site, enabled: false, status: "stopped" }),
      succeeded: storeWhenAlone,
    }),
    update: siteMutation<Site, UpdateSite>(queryClient, id, {
      command: (update) => unwrap(commands.siteUpdate(id, update)),
      change: (site, update) => ({
        ...site,
        target: update.target ?? site.target,
        auto_start: update.auto_start ?? site.auto_start,
      }),
      succeeded: storeWhenAlone,
    }),
    remove: siteMutation<null, void>(queryClient, id, {
      remove: true,
      command: () => unwrap(commands.siteRemove(id)),
      change: () => null,
      succeeded: (_data, rollback) => {
        queryClient.removeQueries({ queryKey: queryKeys.logs(id) });
        if (rollback.previous) toast(`Deleted ${siteName(rollback.previous)}`);
      },
    }),
  };
}

export function useSiteActions(id: string) {
  const actions = siteActions(useQueryClient(), id);
  return {
    start: useMutation(actions.start),
    stop: useMutation(actions.stop),
    update: useMutation(actions.update),
    remove: useMutation(actions.remove),
  };
}
