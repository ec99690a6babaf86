// The app's own slots on the real page: the keys dialog from the header, the signup offered once by the prompt.
import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import type { Site } from "../bindings";
import { readSignupPrompted } from "../lib/flags";
import { useDialogs } from "../stores/dialogs";
import { FakeBridge } from "../test/fake-bridge";
import { mountPage } from "../test/mount-page";
import { makeSite, makeStatus, managedCloudflared } from "../test/sites";
import { appSlots } from "./dialogs";

let fake: FakeBridge;

const managed = managedCloudflared;
const status = makeStatus();

beforeEach(() => {
  fake = new FakeBridge().install();
  useDialogs.setState({ dialog: null });
  localStorage.clear();
});

async function open(sites: Site[], welcome = false) {
  if (welcome) localStorage.setItem("rulvo.welcome", '{"on":true}');
  fake
    .answer("daemon_connection", { state: "connected", error: null })
    .answer("status", status)
    .answer("cloudflared_info", managed)
    .answer("sites", sites)
    .answer("keys", [])
    .answer("domains", []);
  await mountPage("/", { slots: appSlots });
  return userEvent.setup();
}

describe("the app's slots", () => {
  it("offers the signup once a person with sites is on the page, and not after it closed", async () => {
    const user = await open([makeSite({ id: "blog.local" })]);
    const dialog = await screen.findByRole("dialog", { name: "Stay in the loop" });
    expect(readSignupPrompted()).toBe(true);
    await user.click(within(dialog).getByRole("button", { name: "Not now" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(fake.commands()).not.toContain("signup");
  });

  it("opens the keys dialog from the header once the offer is behind the person", async () => {
    localStorage.setItem("rulvo.signup-prompted", '{"on":true}');
    const user = await open([], true);
    await user.click(await screen.findByRole("button", { name: "API keys" }));
    const dialog = await screen.findByRole("dialog", { name: "API keys" });
    await waitFor(() => expect(dialog).toHaveTextContent("No API keys yet. Add one to put apps on your own domains."));
    expect(screen.queryByRole("dialog", { name: "Stay in the loop" })).toBeNull();
  });
});
