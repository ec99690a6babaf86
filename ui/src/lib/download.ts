import type { DownloadProgress } from "../bindings";

/** Whole percent of a download, halves up and at most 100; none when the total is unknown or 0. */
export function downloadPercent(progress: DownloadProgress): number | undefined {
  if (!progress.total) return undefined;
  return Math.min(100, Math.round((progress.downloaded * 100) / progress.total));
}
