import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { queryKeys } from "../../api/queries";
import type { AvailableUpdate, Settings } from "../../bindings";
import { useToasts } from "../../lib/toast";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { testQueryClient, withQueryClient } from "../../test/query";
import { type BannerState, bannerState } from "./banner-state";
import { UpdateBanner } from "./update-banner";
import { UpdateEffects } from "./update-effects";

let fake: FakeBridge;

beforeEach(() => {
  fake = new FakeBridge().install().answer("update_notify", null).answer("update_download", null);
  useToasts.setState({ toasts: [] });
  localStorage.clear();
});

const offered: AvailableUpdate = { version: "0.4.0", notes: "Faster tunnels.", downloaded: false };
const settings: Settings = {
  notify_on_down: true,
  use_system_cloudflared: false,
  usage_counts: true,
  auto_install_updates: false,
};

describe("bannerState", () => {
  type Case = [BannerState, boolean, boolean, boolean, number | undefined, boolean];
  // running, failed, downloaded, percent, dismissed
  it.each<Case>([
    ["installing", true, false, true, undefined, true],
    ["installing", true, false, false, 100, false],
    ["downloading", true, false, false, 99, true],
    ["downloading", true, false, false, undefined, false],
    ["failed", false, true, true, undefined, true],
    ["dismissed", false, false, true, undefined, true],
    ["ready", false, false, true, undefined, false],
    ["available", false, false, false, 40, false],
  ])(
    "%s: running %s, failed %s, downloaded %s, %s%, dismissed %s",
    (state, running, failed, downloaded, percent, dismissed) => {
      expect(bannerState({ running, failed }, { downloaded, percent, dismissed })).toBe(state);
    },
  );
});

function renderOffer(update: AvailableUpdate | null, current: Settings = settings) {
  const queryClient = testQueryClient();
  fake.answer("update_check", update).answer("settings_get", current);
  const page = () => (
    <>
      <UpdateEffects />
      <UpdateBanner />
    </>
  );
  const view = render(page(), { wrapper: withQueryClient(queryClient) });
  return { queryClient, view, user: userEvent.setup(), again: () => view.rerender(page()) };
}

const banner = () => screen.queryByRole("status", { name: "Rulvo update" });
const actions = () => [...(banner()?.querySelectorAll("button") ?? [])].map((b) => b.textContent);
const MiB = 1024 * 1024;

describe("UpdateBanner", () => {
  it.each<[string, AvailableUpdate, string, string[]]>([
    ["offered", offered, "Rulvo 0.4.0 is available", ["What's new", "Later", "Update"]],
    [
      "downloaded",
      { ...offered, downloaded: true },
      "Rulvo 0.4.0 is ready. It installs when you quit.",
      ["What's new", "Later", "Restart to update"],
    ],
    ["offered without notes", { ...offered, notes: null }, "Rulvo 0.4.0 is available", ["Later", "Update"]],
  ])("%s", async (_name, update, text, buttons) => {
    renderOffer(update);
    await waitFor(() => expect(banner()).toHaveTextContent(text));
    expect(actions()).toEqual(buttons);
  });

  it("shows nothing while no update is found", async () => {
    renderOffer(null);
    await waitFor(() => expect(fake.commands()).toContain("update_check"));
    await act(() => Promise.resolve());
    expect(banner()).toBeNull();
    expect(fake.commands()).not.toContain("update_notify");
  });

  it("shows the notes in their own dialog, white space kept", async () => {
    const { user } = renderOffer({ ...offered, notes: "Faster tunnels.\n  - fewer restarts" });
    await user.click(await screen.findByRole("button", { name: "What's new" }));
    const dialog = await screen.findByRole("dialog", { name: "What's new in Rulvo 0.4.0" });
    expect(dialog.querySelector(".whats-new-notes")?.textContent).toBe("Faster tunnels.\n  - fewer restarts");
  });

  it("installs with its progress, then shows a failure with Later and Retry", async () => {
    const first = deferred();
    fake.answerOnce("update_install", first.promise);
    const { user } = renderOffer(offered);
    await user.click(await screen.findByRole("button", { name: "Update" }));
    expect(banner()).toHaveTextContent("Downloading…");
    expect(screen.getByRole("progressbar", { name: "Downloading Rulvo 0.4.0" })).not.toHaveAttribute("aria-valuenow");
    expect(actions()).toEqual([]);
    act(() => fake.emit("update-progress", { downloaded: MiB, total: 4 * MiB }));
    expect(banner()).toHaveTextContent("Downloading… 25%");
    expect(screen.getByRole("progressbar", { name: "Downloading Rulvo 0.4.0" })).toHaveAttribute("aria-valuenow", "25");
    act(() => fake.emit("update-progress", { downloaded: 5 * MiB }));
    expect(banner()).toHaveTextContent("Downloading…");
    expect(banner()).not.toHaveTextContent("%");
    act(() => fake.emit("update-progress", { downloaded: 4 * MiB, total: 4 * MiB }));
    expect(banner()).toHaveTextContent("Installing Rulvo 0.4.0…");
    expect(screen.queryByRole("progressbar")).toBeNull();

    first.resolve(reject({ code: "internal", message: "No update is waiting. Rulvo checks again in a few hours." }));
    await waitFor(() => expect(banner()).toHaveTextContent("No update is waiting. Rulvo checks again in a few hours."));
    expect(actions()).toEqual(["Later", "Retry"]);
    // Shown in the banner, not as a toast, and nothing remembered.
    expect(useToasts.getState().toasts).toEqual([]);
    expect(localStorage.getItem("rulvo.update-dismissed")).toBeNull();

    const second = deferred();
    fake.answerOnce("update_install", second.promise);
    await user.click(screen.getByRole("button", { name: "Retry" }));
    // A new install starts without the former percentage.
    expect(banner()).toHaveTextContent("Downloading…");
    expect(banner()).not.toHaveTextContent("%");
    expect(fake.callsOf("update_install")).toHaveLength(2);
  });

  it("a downloaded update installs at once", async () => {
    fake.answer("update_install", new Promise(() => undefined));
    const { user } = renderOffer({ ...offered, downloaded: true });
    await user.click(await screen.findByRole("button", { name: "Restart to update" }));
    expect(banner()).toHaveTextContent("Installing Rulvo 0.4.0…");
  });

  it("Later after a failure clears it and puts the version off", async () => {
    fake.answer("update_install", reject({ code: "network", message: "The update could not be downloaded: reset" }));
    const { user } = renderOffer(offered);
    await user.click(await screen.findByRole("button", { name: "Update" }));
    await screen.findByRole("button", { name: "Retry" });
    await user.click(screen.getByRole("button", { name: "Later" }));
    expect(banner()).toBeNull();
    expect(localStorage.getItem("rulvo.update-dismissed")).toBe('{"version":"0.4.0"}');
  });

  it("Later hides the version after a restart; the menu's request still installs and shows progress", async () => {
    const first = renderOffer(offered);
    await first.user.click(await screen.findByRole("button", { name: "Later" }));
    expect(banner()).toBeNull();
    first.view.unmount();
    await waitFor(() => expect(fake.listenerCount("update-requested")).toBe(0));

    fake.answer("update_install", new Promise(() => undefined));
    renderOffer(offered);
    await waitFor(() => expect(fake.listenerCount("update-requested")).toBe(1));
    expect(banner()).toBeNull();
    act(() => fake.emit("update-requested", { version: "0.4.0" }));
    await waitFor(() => expect(banner()).toHaveTextContent("Downloading…"));
    act(() => fake.emit("update-progress", { downloaded: 1, total: 2 }));
    expect(banner()).toHaveTextContent("Downloading… 50%");
    expect(fake.callsOf("update_install")).toHaveLength(1);
  });

  it("offers a newer version again after Later, with a fresh state", async () => {
    const { user, queryClient } = renderOffer(offered);
    await user.click(await screen.findByRole("button", { name: "Later" }));
    await act(() => queryClient.setQueryData(queryKeys.update, { ...offered, version: "0.5.0" }));
    await waitFor(() => expect(banner()).toHaveTextContent("Rulvo 0.5.0 is available"));
  });

  it("two installs never run side by side", async () => {
    const first = deferred();
    fake.answerOnce("update_install", first.promise, new Promise(() => undefined));
    const { user } = renderOffer(offered);
    await user.click(await screen.findByRole("button", { name: "Update" }));
    await waitFor(() => expect(fake.listenerCount("update-requested")).toBe(1));
    act(() => fake.emit("update-requested", { version: "0.4.0" }));
    await act(() => Promise.resolve());
    expect(fake.callsOf("update_install")).toHaveLength(1);
    first.resolve(reject({ code: "internal", message: "Rulvo is already downloading the update" }));
    await waitFor(() => expect(fake.callsOf("update_install")).toHaveLength(2));
  });
});

describe("update effects", () => {
  it("notify once per version, across restarts; a newer version notifies again", async () => {
    const first = renderOffer(offered);
    await waitFor(() => expect(fake.callsOf("update_notify")).toEqual([{ version: "0.4.0" }]));
    expect(localStorage.getItem("rulvo.update-notified")).toBe('{"version":"0.4.0"}');
    first.view.unmount();

    const second = renderOffer(offered);
    await waitFor(() => expect(fake.callsOf("update_check")).toHaveLength(2));
    await act(() => Promise.resolve());
    expect(fake.callsOf("update_notify")).toHaveLength(1);

    await act(() => second.queryClient.setQueryData(queryKeys.update, { ...offered, version: "0.5.0" }));
    await waitFor(() => expect(fake.callsOf("update_notify")).toEqual([{ version: "0.4.0" }, { version: "0.5.0" }]));
  });

  it("a failed notification is ignored and not asked again", async () => {
    fake.answer("update_notify", reject("no notification server"));
    renderOffer(offered);
    await waitFor(() => expect(fake.callsOf("update_notify")).toHaveLength(1));
    expect(localStorage.getItem("rulvo.update-notified")).toBe('{"version":"0.4.0"}');
    expect(useToasts.getState().toasts).toEqual([]);
  });

  it.each<[string, AvailableUpdate, boolean, boolean]>([
    ["automatic and not downloaded", offered, true, true],
    ["not automatic", offered, false, false],
    ["already downloaded", { ...offered, downloaded: true }, true, false],
  ])("%s", async (_name, update, automatic, downloads) => {
    renderOffer(update, { ...settings, auto_install_updates: automatic });
    await waitFor(() => expect(fake.callsOf("settings_get")).toHaveLength(1));
    await waitFor(() => expect(fake.callsOf("update_notify")).toHaveLength(1));
    await act(() => Promise.resolve());
    expect(fake.callsOf("update_download")).toHaveLength(downloads ? 1 : 0);
  });

  it("a background download turns the banner to ready; turning the setting on starts one", async () => {
    const { queryClient } = renderOffer(offered);
    await screen.findByText("Rulvo 0.4.0 is available");
    expect(fake.callsOf("update_download")).toEqual([]);
    fake.answer("update_download", { ...offered, downloaded: true });
    await act(() => queryClient.setQueryData(queryKeys.settings, { ...settings, auto_install_updates: true }));
    await screen.findByText("Rulvo 0.4.0 is ready. It installs when you quit.");
    expect(fake.callsOf("update_download")).toHaveLength(1);
  });

  it("a failed background download is logged, not shown, and the banner keeps offering Update", async () => {
    fake.answer("update_download", reject({ code: "network", message: "The update could not be downloaded: 404" }));
    renderOffer(offered, { ...settings, auto_install_updates: true });
    await waitFor(() =>
      expect(fake.logged()).toEqual(["5 background update download failed: The update could not be downloaded: 404"]),
    );
    expect(useToasts.getState().toasts).toEqual([]);
    expect(actions()).toEqual(["What's new", "Later", "Update"]);
  });
});
