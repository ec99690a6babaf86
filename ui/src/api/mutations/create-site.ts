// Creating a site: a placeholder row at once, the certificate step for local sites, and the form back on failure.
import { type MutationOptions, type QueryClient, useMutation, useQueryClient } from "@tanstack/react-query";

import { commands, type CreateSite, type DomainGroup, type Site } from "../../bindings";
import { errorMessage, unwrap } from "../../lib/rpc";
import { kindLabel, siteName } from "../../lib/site-text";
import { targetUrl } from "../../lib/target";
import { reportError, toast } from "../../lib/toast";
import type { CreateFormValues } from "../../lib/dialog-route";
import { useDialogs } from "../../stores/dialogs";
import { domainsQuery, localCaQuery, queryKeys, sitesQuery } from "../queries";
import { dropSite, refreshSitesWhenIdle, replacePlaceholder } from "../site-list";

export type CreateSiteVariables = { values: CreateFormValues; input: CreateFormValues };

export function createRequest(values: CreateFormValues): CreateSite {
  const target = targetUrl(values.scheme, values.host, values.port);
  switch (values.kind) {
    case "quick":
      return { kind: "quick", name: null, target, auto_start: false };
    case "local":
      return { kind: "local", name: values.name, target, auto_start: true };
    case "domain":
      return { kind: "domain", name: `${values.name}.${values.zone}`, target, auto_start: true };
  }
}

// crypto.randomUUID needs a secure context, which a custom page scheme may not be.
function randomUuid(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x40;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** The row shown while a creation runs. */
export function placeholderSite(
  values: CreateFormValues,
  request: CreateSite,
  sites: readonly Site[],
  domains: readonly DomainGroup[] | undefined,
): Site {
  const pendingId = `pending-${randomUuid()}`;
  let address: string | undefined;
  if (values.kind === "local") address = `${values.name}.local`;
  if (values.kind === "domain") address = `${values.name}.${values.zone}`;
  // A listed site with the expected id stays untouched while the request runs.
  const id = address && !sites.some((s) => s.id === address) ? address : pendingId;
  const site: Site = {
    id,
    kind: request.kind,
    urls: [],
    target: request.target,
    status: "starting",
    enabled: true,
    auto_start: request.auto_start,
    started_by: { kind: "desktop" },
    requests: 0,
  };
  if (address) site.address = address;
  if (values.kind === "domain") {
    const group = domains?.find((g) => g.zones.some((z) => z.name === values.zone));
    if (group) {
      site.account = group.account;
      site.key = group.key;
    }
  }
  return site;
}

/** Asks the computer to trust the local certificate authority once, before the first local site. */
export async function ensureLocalCaTrusted(queryClient: QueryClient): Promise<void> {
  // Its cached value whatever its age; fetched once when absent.
  const ca = await queryClient.query({ ...localCaQuery(), staleTime: "static" });
  if (ca.trusted) return;
  try {
    queryClient.setQueryData(localCaQuery().queryKey, await unwrap(commands.localCaTrust()));
  } catch (e) {
    throw new Error(`Your computer did not trust the local certificate: ${errorMessage(e)}`);
  }
}

type CreateContext = { placeholderId: string };

export function createSiteMutation(
  queryClient: QueryClient,
): MutationOptions<Site, Error, CreateSiteVariables, CreateContext> {
  return {
    mutationKey: ["site", "create"],
    onMutate: async ({ values }) => {
      await queryClient.cancelQueries({ queryKey: queryKeys.sites });
      const sites = queryClient.getQueryData(sitesQuery().queryKey) ?? [];
      const domains = queryClient.getQueryData(domainsQuery().queryKey);
      const placeholder = placeholderSite(values, createRequest(values), sites, domains);
      queryClient.setQueryData(sitesQuery().queryKey, [...sites, placeholder]);
      return { placeholderId: placeholder.id };
    },
    mutationFn: async ({ values }) => {
      if (values.kind === "local") await ensureLocalCaTrusted(queryClient);
      return unwrap(commands.siteCreate(createRequest(values)));
    },
    onSuccess: (site, _variables, context) => {
      replacePlaceholder(queryClient, context.placeholderId, site);
      // A quick tunnel often answers before it has an address: then the kind names it, not the waiting text.
      toast(`${site.address ? siteName(site) : kindLabel(site.kind)} is starting`);
    },
    onError: (error, { values, input }, context) => {
      if (context) dropSite(queryClient, context.placeholderId);
      refreshSitesWhenIdle(queryClient);
      // The form comes back as it was, with the reason, unless another dialog has the window.
      const dialogs = useDialogs.getState();
      if (dialogs.dialog === null) {
        dialogs.openDialog({ kind: "create", type: values.kind, draft: { values: input, error: errorMessage(error) } });
      } else {
        reportError(error);
      }
    },
  };
}

export function useCreateSiteMutation() {
  return useMutation(createSiteMutation(useQueryClient()));
}
