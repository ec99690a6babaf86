// The words the screens use about a site: its name, state, reach and group.
import type { Site, SiteKind, SiteStatus } from "../bindings";
import { targetPort } from "./target";
import { relativeTime } from "./time";

export type SiteTone = "live" | "starting" | "off" | "warn";

const tones: Record<SiteStatus, SiteTone> = {
  running: "live",
  starting: "starting",
  stopped: "off",
  app_not_running: "warn",
  failed: "warn",
  rate_limited: "warn",
};

const statusLabels: Record<SiteStatus, string> = {
  running: "Running",
  starting: "Starting",
  stopped: "Stopped",
  app_not_running: "App not running",
  failed: "Not working",
  rate_limited: "Waiting to retry",
};

const kindLabels: Record<SiteKind, string> = { local: "Local domain", quick: "Quick tunnel", domain: "Custom domain" };

export function siteTone(status: SiteStatus): SiteTone {
  return tones[status];
}

export function statusLabel(status: SiteStatus): string {
  return statusLabels[status];
}

export function kindLabel(kind: SiteKind): string {
  return kindLabels[kind];
}

export function siteName(site: Site): string {
  if (site.address) return site.address;
  return site.kind === "quick" ? "Waiting for an address…" : site.id;
}

export function siteUrl(site: Site): string | undefined {
  return site.urls[0];
}

/** Why a site is not serving. */
export function problemText(site: Site): string {
  if (site.problem) return site.problem.message;
  if (site.status === "app_not_running") {
    return `Nothing is running on port ${targetPort(site.target)}. Start your app, then it reconnects.`;
  }
  if (site.status === "rate_limited") return "Cloudflare is busy. It tries again on its own.";
  return "It stopped unexpectedly.";
}

/** The line under a site's name. */
export function statusLine(site: Site, now: Date | number = Date.now()): string {
  switch (siteTone(site.status)) {
    case "warn":
      return problemText(site);
    case "starting":
      return "Starting…";
    case "off":
      return "Stopped";
    case "live":
      if (site.kind === "local") {
        const schemes = site.urls.some((url) => url.startsWith("https://")) ? "https and http" : "http";
        return `${schemes} · open from any device on this network`;
      }
      return site.started_at ? `Public · started ${relativeTime(site.started_at, now)}` : "Public";
  }
}

/** What deleting a site does. */
export function deleteText(site: Site): string {
  if (site.kind === "quick") return "The link stops working right away.";
  return `${siteName(site)} stops working right away. You can create it again later.`;
}

export function groupBy<T, K>(items: readonly T[], key: (item: T) => K): Map<K, T[]> {
  const groups = new Map<K, T[]>();
  for (const item of items) {
    const k = key(item);
    const group = groups.get(k);
    if (group) group.push(item);
    else groups.set(k, [item]);
  }
  return groups;
}

export type SiteGroup = { id: string; title: string; subtitle: string; sites: Site[] };

/** Local sites, quick tunnels, then one group per Cloudflare account sorted by title; empty groups left out. */
export function groupSites(sites: readonly Site[]): SiteGroup[] {
  const groups: SiteGroup[] = [];
  const local = sites.filter((s) => s.kind === "local");
  if (local.length > 0) groups.push({ id: "local", title: "Local", subtitle: "on your Wi-Fi", sites: local });
  const quick = sites.filter((s) => s.kind === "quick");
  if (quick.length > 0)
    groups.push({ id: "quick", title: "Quick tunnels", subtitle: "random public links", sites: quick });
  const byAccount = groupBy(
    sites.filter((s) => s.kind === "domain"),
    (s) => s.account?.id ?? "",
  );
  const accountGroups = [...byAccount].map(([accountId, members]) => ({
    id: `account-${accountId}`,
    title: members[0]?.account?.name || "Cloudflare",
    subtitle: "Cloudflare account",
    sites: members,
  }));
  accountGroups.sort((a, b) => a.title.localeCompare(b.title));
  return [...groups, ...accountGroups];
}
