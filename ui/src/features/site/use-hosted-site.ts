// The site a hosted dialog is about, read from the cached list on every render.
import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";

import { sitesQuery } from "../../api/queries";
import type { Site } from "../../bindings";

/**
 * Undefined while the list has not come; a loaded list without the site (never there, or deleted by anyone) closes
 * the dialog, so it never lingers invisible in the store.
 */
export function useHostedSite(id: string, onOpenChange: (open: boolean) => void): Site | undefined {
  const sites = useQuery(sitesQuery());
  const site = sites.data?.find((s) => s.id === id);
  const gone = sites.isSuccess && !site;
  useEffect(() => {
    if (gone) onOpenChange(false);
  }, [gone, onOpenChange]);
  return site;
}
