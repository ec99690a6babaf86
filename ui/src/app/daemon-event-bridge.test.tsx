import { render, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { connectionQuery, logsQuery, sitesQuery } from "../api/queries";
import { FakeBridge } from "../test/fake-bridge";
import { testQueryClient, withQueryClient } from "../test/query";
import { makeSite } from "../test/sites";
import { DaemonEventBridge } from "./daemon-event-bridge";

describe("DaemonEventBridge", () => {
  it("listens to the three daemon events in order, writes them into the cache and stops listening on unmount", async () => {
    const fake = new FakeBridge().install();
    const queryClient = testQueryClient();
    queryClient.setQueryData(sitesQuery().queryKey, []);
    queryClient.setQueryData(logsQuery("a.local").queryKey, []);
    const { unmount } = render(<DaemonEventBridge />, { wrapper: withQueryClient(queryClient) });

    await waitFor(() => expect(fake.listenerCount("followed-log")).toBe(1));
    expect(fake.callsOf("plugin:event|listen").map((a) => a.event)).toEqual([
      "daemon-connection",
      "daemon-event",
      "followed-log",
    ]);

    const line = { at: "2024-06-15T12:00:00Z", level: "info", source: "a.local", message: "GET /" };
    fake.emit("daemon-connection", { state: "down", error: "The daemon connection closed" });
    fake.emit("daemon-event", { type: "site_changed", data: makeSite({ id: "a.local" }) });
    fake.emit("followed-log", { follow: 7, line });
    fake.emit("daemon-event", { type: "log", data: line });
    expect(queryClient.getQueryData(connectionQuery().queryKey)).toEqual({
      state: "down",
      error: "The daemon connection closed",
    });
    expect(queryClient.getQueryData(sitesQuery().queryKey)).toEqual([makeSite({ id: "a.local" })]);
    expect(queryClient.getQueryData(logsQuery("a.local").queryKey)).toEqual([line]);

    unmount();
    await waitFor(() => expect(fake.callsOf("plugin:event|unlisten")).toHaveLength(3));
    expect(["daemon-connection", "daemon-event", "followed-log"].map((e) => fake.listenerCount(e))).toEqual([0, 0, 0]);
  });

  it("removes a registration that completes only after the unmount", async () => {
    const fake = new FakeBridge().install();
    const { unmount } = render(<DaemonEventBridge />, { wrapper: withQueryClient(testQueryClient()) });
    unmount();
    await waitFor(() => expect(fake.callsOf("plugin:event|unlisten")).toHaveLength(3));
    expect(fake.listenerCount("daemon-event")).toBe(0);
  });
});
