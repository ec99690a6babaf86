import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, it } from "vitest";

import { useDialogs } from "../stores/dialogs";
import { FakeBridge } from "../test/fake-bridge";
import { mountPage } from "../test/mount-page";
import { makeSite } from "../test/sites";
import { appSlots } from "./dialogs";

let fake: FakeBridge;

beforeEach(() => {
  fake = new FakeBridge().install();
  useDialogs.setState({ dialog: null });
  localStorage.clear();
  // The one-time signup offer would take the page's one dialog.
  localStorage.setItem("rulvo.signup-prompted", '{"on":true}');
});

it("loads each site dialog on demand from the page's table", async () => {
  const site = makeSite({ id: "myapp.local", urls: ["https://myapp.local"] });
  fake
    .answer("daemon_connection", { state: "connected", error: null })
    .answer("status", { online: true })
    .answer("cloudflared_info", { source: "managed", version: "1", below_minimum: false })
    .answer("sites", [site])
    .answer("logs", [])
    .answer("logs_follow", 1)
    .answer("logs_unfollow", null)
    .answer("local_ca", { created: true, trusted: true })
    .answer("domains", []);
  await mountPage("/", { slots: appSlots });
  const user = userEvent.setup();
  await user.click(await screen.findByRole("button", { name: /^myapp\.local/ }));
  expect(await screen.findByRole("dialog", { name: /^myapp\.local/ })).toBeInTheDocument();
  for (const [descriptor, role, name] of [
    [{ kind: "qr", id: site.id }, "dialog", "Open on a phone"],
    [{ kind: "delete", id: site.id }, "alertdialog", "Delete myapp.local?"],
    [{ kind: "create" }, "dialog", "Create tunnel"],
  ] as const) {
    act(() => {
      useDialogs.getState().openDialog(descriptor);
    });
    expect(await screen.findByRole(role, { name })).toBeInTheDocument();
  }
  await waitFor(() => expect(fake.callsOf("local_ca")).toHaveLength(1));
});
