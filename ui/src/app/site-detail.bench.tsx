// Opening a site's detail with a full activity log, and one followed log line on its way from the native side's
// dispatch through the event bridge and the cache into the open dialog's list.
import { notifyManager, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render } from "@testing-library/react";
import { afterAll, bench, describe } from "vitest";

import { logLimit, queryKeys } from "../api/queries";
import type { LogLine, Site } from "../bindings";
import { SiteDetailDialog } from "../features/site/site-detail-dialog";
import { FakeBridge } from "../test/fake-bridge";
import { makeSite } from "../test/sites";
import { DaemonEventBridge } from "./daemon-event-bridge";
import { createQueryClient } from "./query-client";

// The cache tells its observers at once, so each sample ends with the page drawn.
notifyManager.setScheduler((callback) => callback());
// React's act environment, so renders inside act() finish before it returns.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const site: Site = makeSite({ id: "myapp.local", urls: ["https://myapp.local", "http://myapp.local"] });
const at = (second: number) => new Date(Date.UTC(2024, 5, 15, 12, 0, second)).toISOString();
const line = (n: number): LogLine => ({
  at: at(n),
  level: n % 7 === 0 ? "warn" : "info",
  source: site.id,
  message: `serving http://127.0.0.1:3000 at https://myapp.local (request ${n})`,
});
const tail = Array.from({ length: logLimit }, (_, i) => line(i));

const bridge = new FakeBridge().install();
bridge.answer("logs_follow", 1).answer("logs_unfollow", null);
const queryClient = createQueryClient();
queryClient.setQueryData(queryKeys.connection, { state: "connected", error: null });
queryClient.setQueryData(queryKeys.sites, [site]);

function seedLog() {
  queryClient.setQueryData(queryKeys.logs(site.id), tail);
}

function Page() {
  return (
    <QueryClientProvider client={queryClient}>
      <DaemonEventBridge />
      <SiteDetailDialog descriptor={{ kind: "detail", id: site.id }} onOpenChange={() => undefined} />
    </QueryClientProvider>
  );
}

function shownLines(): number {
  return document.querySelectorAll("[role=log] p").length;
}

let open: ReturnType<typeof render> | undefined;
let next = logLimit;

async function openWithBridge(): Promise<void> {
  // Warm-up and measured runs share the one open dialog.
  if (open) return;
  // Nothing of the opening bench stays behind.
  cleanup();
  seedLog();
  await act(async () => {
    open = render(<Page />);
    for (let i = 0; i < 100 && bridge.listenerCount("followed-log") === 0; i++) await Promise.resolve();
  });
  if (shownLines() !== logLimit) throw new Error("the detail did not show its tail");
}

afterAll(() => {
  open?.unmount();
  queryClient.clear();
});

describe("site detail", () => {
  bench(
    `open the detail of a site with ${logLimit} log lines`,
    () => {
      seedLog();
      const view = render(<Page />);
      // A bench that stopped drawing the log would time nothing.
      if (shownLines() !== logLimit) throw new Error("the detail did not show its tail");
      view.unmount();
    },
    { warmupIterations: 20, iterations: 300, time: 1000 },
  );

  bench(
    "apply a followed log line to the open detail",
    () => {
      const streamed = line(next++);
      act(() => bridge.emit("followed-log", { follow: 1, line: streamed }));
      const last = document.querySelector("[role=log] p:last-child")?.textContent ?? "";
      if (!last.endsWith(streamed.message) || shownLines() !== logLimit) throw new Error("the line was not shown");
    },
    { setup: openWithBridge, warmupIterations: 50, iterations: 1000, time: 1000 },
  );
});
