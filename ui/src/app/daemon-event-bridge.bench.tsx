// One `site_changed` event on its way through the page: the native side's dispatch, the mounted event bridge, and the
// write into a cache holding 1,000 sites that a mounted site list observes. React's re-render comes after, on its own.
import { QueryClientProvider, QueryObserver } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { afterAll, bench, describe, expect } from "vitest";

import { sitesQuery } from "../api/queries";
import type { Site } from "../bindings";
import { FakeBridge } from "../test/fake-bridge";
import { makeSite } from "../test/sites";
import { DaemonEventBridge } from "./daemon-event-bridge";
import { createQueryClient } from "./query-client";

const siteCount = 1000;
const sites: Site[] = Array.from({ length: siteCount }, (_, i) =>
  makeSite({
    id: `site-${i}`,
    address: `app-${i}.local`,
    urls: [`https://app-${i}.local`, `http://app-${i}.local`],
    target: `http://127.0.0.1:${3000 + i}`,
    requests: i,
  }),
);

const bridge = new FakeBridge().install();
const queryClient = createQueryClient();
queryClient.setQueryData(sitesQuery().queryKey, sites);
// The main page's list keeps the entry observed; its data never goes stale here, so nothing is fetched.
const unsubscribe = new QueryObserver(queryClient, { ...sitesQuery(), staleTime: Infinity }).subscribe(() => undefined);
const page = render(
  <QueryClientProvider client={queryClient}>
    <DaemonEventBridge />
  </QueryClientProvider>,
);

// The same site flips between two states, so every event is a real change that the cache must write and announce.
const middle = sites[siteCount / 2] as Site;
const variants = [
  { ...middle, status: "stopped" as const, requests: middle.requests + 1 },
  { ...middle, status: "running" as const, requests: middle.requests + 2 },
];
let turn = 0;

async function bridgeListening(): Promise<void> {
  for (let i = 0; i < 100 && bridge.listenerCount("daemon-event") === 0; i++) await Promise.resolve();
  expect(bridge.listenerCount("daemon-event")).toBe(1);
}

afterAll(() => {
  page.unmount();
  unsubscribe();
  queryClient.clear();
});

describe("daemon event bridge", () => {
  bench(
    `site_changed into a cache of ${siteCount} sites`,
    () => {
      const site = variants[turn++ % 2] as Site;
      bridge.emit("daemon-event", { type: "site_changed", data: site });
      const written = queryClient.getQueryData(sitesQuery().queryKey)?.[siteCount / 2];
      // A bench that stopped writing the cache would time nothing.
      if (written?.requests !== site.requests) throw new Error("the event was not applied");
    },
    { setup: bridgeListening, warmupIterations: 200, iterations: 2000, time: 1000 },
  );
});
