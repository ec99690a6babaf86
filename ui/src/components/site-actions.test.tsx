import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { Site } from "../bindings";
import { sitesQuery } from "../api/queries";
import { useToasts } from "../lib/toast";
import { FakeBridge, reject } from "../test/fake-bridge";
import { testQueryClient, withQueryClient } from "../test/query";
import { makeSite } from "../test/sites";
import { SiteActions } from "./site-actions";

let fake: FakeBridge;

beforeEach(() => {
  fake = new FakeBridge().install();
  useToasts.setState({ toasts: [] });
});

function renderActions(site: Site, compact = false) {
  const onShow = vi.fn();
  const queryClient = testQueryClient();
  queryClient.setQueryData(sitesQuery().queryKey, [site]);
  render(<SiteActions site={site} onShow={onShow} compact={compact} />, { wrapper: withQueryClient(queryClient) });
  return { onShow, queryClient, user: userEvent.setup() };
}

const toasts = () => useToasts.getState().toasts.map((t) => [t.tone, t.description]);
const running = makeSite({ id: "myapp.local", urls: ["https://myapp.local/", "http://myapp.local/"] });

describe("SiteActions", () => {
  it("copies the site's first URL and confirms it without scheme and trailing slash", async () => {
    fake.answer("plugin:clipboard-manager|write_text", null);
    const { user } = renderActions(running);
    await user.click(screen.getByRole("button", { name: "Copy URL of myapp.local" }));
    expect(fake.callsOf("plugin:clipboard-manager|write_text")).toEqual([{ text: "https://myapp.local/" }]);
    expect(toasts()).toEqual([["success", "Copied myapp.local"]]);
  });

  it("shows a failed copy as a plain toast without logging it", async () => {
    fake.answer("plugin:clipboard-manager|write_text", reject("clipboard unavailable"));
    const { user } = renderActions(running);
    await user.click(screen.getByRole("button", { name: "Copy URL of myapp.local" }));
    expect(toasts()).toEqual([["neutral", "Could not copy: clipboard unavailable"]]);
    expect(fake.logged()).toEqual([]);
  });

  it("opens the URL in the browser and reports a refusal as an error", async () => {
    fake.answerOnce("plugin:opener|open_url", null, reject("not allowed by scope"));
    const { user } = renderActions(running);
    const open = screen.getByRole("button", { name: "Open myapp.local in browser" });
    await user.click(open);
    await user.click(open);
    expect(fake.callsOf("plugin:opener|open_url")).toEqual([
      { url: "https://myapp.local/" },
      { url: "https://myapp.local/" },
    ]);
    await waitFor(() => expect(toasts()).toEqual([["error", "not allowed by scope"]]));
    expect(fake.logged()).toEqual(["5 not allowed by scope"]);
  });

  it("disables copy, open and the QR code for a site still waiting for its address", async () => {
    const { user } = renderActions(makeSite({ id: "q1", kind: "quick", address: null, urls: [] }), true);
    expect(screen.getByRole("button", { name: "Copy URL of Waiting for an address…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Open Waiting for an address… in browser" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "More for Waiting for an address…" }));
    expect(screen.getByRole("menuitem", { name: "Show QR code" })).toHaveAttribute("aria-disabled", "true");
  });

  it.each([
    ["an enabled failed site", { status: "failed", enabled: true }, true],
    ["a disabled site still reading running", { status: "running", enabled: false }, false],
  ] as const)("switches %s by enabled, not status", (_, fields, on) => {
    renderActions(makeSite({ id: "a.local", ...fields }));
    expect(screen.getByRole("switch", { name: "a.local on" })).toHaveAttribute("aria-checked", String(on));
  });

  it.each([
    [true, "site_stop"],
    [false, "site_start"],
  ])("the switch of a site that is enabled=%s sends %s", async (enabled, command) => {
    fake.answer(command, makeSite({ id: "a.local" }));
    const { user } = renderActions(makeSite({ id: "a.local", enabled }));
    await user.click(screen.getByRole("switch", { name: "a.local on" }));
    await waitFor(() => expect(fake.commands()).toEqual([command]));
  });

  it("restarts an enabled site by stopping and then starting it", async () => {
    fake.answer("site_stop", makeSite({ id: "myapp.local", status: "stopped" })).answer("site_start", running);
    const { user } = renderActions(running);
    await user.click(screen.getByRole("button", { name: "More for myapp.local" }));
    await user.click(screen.getByRole("menuitem", { name: "Restart" }));
    await waitFor(() => expect(fake.commands()).toEqual(["site_stop", "site_start"]));
  });

  it("keeps Restart disabled for a switched-off site", async () => {
    const { user } = renderActions(makeSite({ id: "a.local", enabled: false, status: "stopped" }));
    await user.click(screen.getByRole("button", { name: "More for a.local" }));
    expect(screen.getByRole("menuitem", { name: "Restart" })).toHaveAttribute("aria-disabled", "true");
  });

  it.each([
    ["Show details", { kind: "detail", id: "myapp.local" }],
    ["Show QR code", { kind: "qr", id: "myapp.local" }],
    ["Edit…", { kind: "detail", id: "myapp.local", edit: true }],
    ["Delete…", { kind: "delete", id: "myapp.local" }],
  ])("%s asks the page to show %o", async (entry, request) => {
    const { user, onShow } = renderActions(running);
    await user.click(screen.getByRole("button", { name: "More for myapp.local" }));
    await user.click(screen.getByRole("menuitem", { name: entry }));
    expect(onShow).toHaveBeenCalledWith(request);
  });
});
