// Merging new log lines into a site's cached log without repeats.
import type { QueryClient } from "@tanstack/react-query";

import type { LogLine } from "../bindings";
import { logLimit, logsQuery } from "./queries";

/** A line's identity: the level is not part of it. */
export function logLineKey(line: LogLine): string {
  return `${line.at}\u0000${line.source}\u0000${line.message}`;
}

// Repeats are looked for only among the newest cached lines.
const dedupeWindow = 500;

export function appendLogLines(cached: readonly LogLine[], lines: readonly LogLine[], limit: number): LogLine[] {
  const seen = new Set(cached.slice(-dedupeWindow).map(logLineKey));
  const fresh: LogLine[] = [];
  for (const line of lines) {
    const key = logLineKey(line);
    if (seen.has(key)) continue;
    seen.add(key);
    fresh.push(line);
  }
  if (fresh.length === 0) return cached as LogLine[];
  return [...cached, ...fresh].slice(-limit);
}

/** Files a line under its source; a log that is not in the cache stores nothing. */
export function appendLogLine(queryClient: QueryClient, line: LogLine): void {
  queryClient.setQueryData(logsQuery(line.source).queryKey, (cached) =>
    cached ? appendLogLines(cached, [line], logLimit) : undefined,
  );
}
