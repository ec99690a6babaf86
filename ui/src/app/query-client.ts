import { QueryClient } from "@tanstack/react-query";

import { errorCode } from "../lib/rpc";

/** The page's cache: no refetch on focus, fresh for 30 s, one retry after 1 s unless the daemon is down. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        refetchOnWindowFocus: false,
        staleTime: 30_000,
        // The bridge refetches everything when the daemon comes back, so a down daemon costs one request.
        retry: (failureCount, error) => failureCount < 1 && errorCode(error) !== "daemon_down",
        retryDelay: 1000,
        gcTime: 5 * 60_000,
        networkMode: "online",
      },
      mutations: { retry: false, networkMode: "online" },
    },
  });
}
