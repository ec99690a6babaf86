// Operations on the cached site list that the mutations and the event bridge share.
import type { QueryClient } from "@tanstack/react-query";

import type { Site } from "../bindings";
import { queryKeys, sitesQuery } from "./queries";

/** Replaces the entry with the same id in place, or appends the site. */
export function upsertSite(list: readonly Site[], site: Site): Site[] {
  const index = list.findIndex((s) => s.id === site.id);
  if (index < 0) return [...list, site];
  return list.map((s, i) => (i === index ? site : s));
}

/** A site's entry before a change, and where it stood. */
export type SiteRollback = { previous: Site | undefined; index: number };

/**
 * Applies an optimistic change to one site (null removes it). In-flight fetches of the list are cancelled first so
 * that an older answer cannot overwrite the change.
 */
export async function patchSite(
  queryClient: QueryClient,
  id: string,
  change: (site: Site) => Site | null,
): Promise<SiteRollback> {
  await queryClient.cancelQueries({ queryKey: queryKeys.sites });
  const list = queryClient.getQueryData(sitesQuery().queryKey) ?? [];
  const index = list.findIndex((s) => s.id === id);
  const previous = list[index];
  if (previous) {
    const next = change(previous);
    queryClient.setQueryData<Site[]>(
      queryKeys.sites,
      next ? list.map((s, i) => (i === index ? next : s)) : list.filter((_, i) => i !== index),
    );
  }
  return { previous, index };
}

/** Puts a site's old entry back: in place, or at its old position when the list no longer has it. */
export function restoreSite(queryClient: QueryClient, rollback: SiteRollback): void {
  const { previous, index } = rollback;
  if (!previous) return;
  queryClient.setQueryData(sitesQuery().queryKey, (list) => {
    if (!list) return [previous];
    if (list.some((s) => s.id === previous.id)) return list.map((s) => (s.id === previous.id ? previous : s));
    const next = [...list];
    next.splice(Math.max(0, index), 0, previous);
    return next;
  });
}

export function storeSite(queryClient: QueryClient, site: Site): void {
  queryClient.setQueryData(sitesQuery().queryKey, (list) => upsertSite(list ?? [], site));
}

export function dropSite(queryClient: QueryClient, id: string): void {
  queryClient.setQueryData(sitesQuery().queryKey, (list) => list?.filter((s) => s.id !== id));
}

/** Puts the created site where its placeholder stood, unless an event already listed it. */
export function replacePlaceholder(queryClient: QueryClient, placeholderId: string, site: Site): void {
  queryClient.setQueryData(sitesQuery().queryKey, (list) => {
    if (!list) return [site];
    if (list.some((s) => s.id === site.id && s.id !== placeholderId)) {
      return upsertSite(
        list.filter((s) => s.id !== placeholderId),
        site,
      );
    }
    if (list.some((s) => s.id === placeholderId)) return list.map((s) => (s.id === placeholderId ? site : s));
    return [...list, site];
  });
}

/** Fetches the list again unless other site mutations are still under way (the asking one counts itself). */
export function refreshSitesWhenIdle(queryClient: QueryClient): void {
  if (queryClient.isMutating({ mutationKey: ["site"] }) <= 1) {
    void queryClient.invalidateQueries({ queryKey: queryKeys.sites });
  }
}
