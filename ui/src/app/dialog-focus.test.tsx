// Where the keyboard's focus goes when a dialog of the real page closes: back to what opened it, or, where that is
// gone, to the dialog below or the page's main content; never to the document's body.
import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import type { Site } from "../bindings";
import { useToasts } from "../lib/toast";
import { useDialogs } from "../stores/dialogs";
import { FakeBridge } from "../test/fake-bridge";
import { mountPage } from "../test/mount-page";
import { makeSite, makeStatus, managedCloudflared } from "../test/sites";
import { appSlots } from "./dialogs";

let fake: FakeBridge;
const site = makeSite({ id: "myapp.local", urls: ["https://myapp.local/"] });

beforeEach(() => {
  fake = new FakeBridge().install();
  useDialogs.setState({ dialog: null });
  useToasts.setState({ toasts: [] });
  localStorage.clear();
  // The signup offer would open a dialog of its own over the page.
  localStorage.setItem("rulvo.signup-prompted", '{"on":true}');
});

async function open(sites: Site[] = [site]) {
  let listed = sites;
  fake
    .answer("daemon_connection", { state: "connected", error: null })
    .answer("status", makeStatus())
    .answer("cloudflared_info", managedCloudflared)
    .answer("sites", () => listed)
    .answer("keys", [])
    .answer("domains", [])
    .answer("logs", [])
    .answer("logs_follow", 7)
    .answer("logs_unfollow", null)
    .answer("site_remove", ({ id }: Record<string, unknown>) => {
      listed = listed.filter((s) => s.id !== id);
      return null;
    });
  await mountPage("/", { slots: appSlots });
  return userEvent.setup();
}

/** Presses a key on a control as a keyboard user would: the focus on it first, then the key. */
async function press(user: UserEvent, control: HTMLElement, key = "{Enter}") {
  act(() => control.focus());
  await user.keyboard(key);
}

/** Lets the dialog library hand the focus back, which it does a moment after the dialog has gone. */
async function settle() {
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

const rowButton = () => screen.findByRole("button", { name: /^myapp\.local/ });
const moreButton = () => screen.findByRole("button", { name: "More for myapp.local" });

async function fromButton(user: UserEvent, found: Promise<HTMLElement>) {
  const opener = await found;
  await press(user, opener);
  return opener;
}

async function fromMenu(user: UserEvent, entry: string) {
  const more = await fromButton(user, moreButton());
  await press(user, await screen.findByRole("menuitem", { name: entry }));
  return more;
}

type Case = {
  /** Opens the dialog and answers the control the focus belongs back on. */
  open: (user: UserEvent) => Promise<HTMLElement>;
  dialog: string | RegExp;
  role?: "dialog" | "alertdialog";
  close: (user: UserEvent, dialog: HTMLElement) => Promise<void>;
};

const escape = async (user: UserEvent) => user.keyboard("{Escape}");
const button = (name: string) => async (user: UserEvent, dialog: HTMLElement) =>
  press(user, within(dialog).getByRole("button", { name }));

const cases: [string, Case][] = [
  [
    "API keys from the header, closed by Escape",
    {
      open: (user) => fromButton(user, screen.findByRole("button", { name: "API keys" })),
      dialog: "API keys",
      close: escape,
    },
  ],
  [
    "API keys from the header, closed by its Close button",
    {
      open: (user) => fromButton(user, screen.findByRole("button", { name: "API keys" })),
      dialog: "API keys",
      close: button("Close"),
    },
  ],
  [
    "the details from the row, closed by Done",
    {
      open: (user) => fromButton(user, rowButton()),
      dialog: /myapp\.local/,
      close: button("Done"),
    },
  ],
  [
    "the details from the row's menu, closed by Escape",
    { open: (user) => fromMenu(user, "Show details"), dialog: /myapp\.local/, close: escape },
  ],
  [
    "the delete confirmation from the row's menu, closed by Cancel",
    {
      open: (user) => fromMenu(user, "Delete…"),
      dialog: "Delete myapp.local?",
      role: "alertdialog",
      close: button("Cancel"),
    },
  ],
  [
    "the QR code over the details, closed by Escape",
    {
      open: async (user) => {
        await press(user, await rowButton());
        const details = await screen.findByRole("dialog", { name: /myapp\.local/ });
        const qr = within(details).getByRole("button", { name: "Show QR code" });
        await press(user, qr);
        return qr;
      },
      dialog: /QR code|phone/i,
      close: escape,
    },
  ],
];

describe("closing a dialog hands the focus back", () => {
  it.each(cases)("%s", async (_, { open: openDialog, dialog: name, role = "dialog", close }) => {
    const user = await open();
    const opener = await openDialog(user);
    const dialog = await screen.findByRole(role, { name });
    await waitFor(() => expect(dialog).toContainElement(document.activeElement as HTMLElement));

    await close(user, dialog);
    await settle();

    expect(dialog).not.toBeInTheDocument();
    expect(document.activeElement).toBe(opener);
  });

  it("to the page's main content when what opened the dialog went with it", async () => {
    const user = await open([site, makeSite({ id: "blog.local" })]);
    await fromMenu(user, "Delete…");
    const confirm = await screen.findByRole("alertdialog", { name: "Delete myapp.local?" });
    await press(user, within(confirm).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "More for myapp.local" })).toBeNull());
    await settle();

    expect(document.activeElement).not.toBe(document.body);
    expect(document.activeElement).toBe(screen.getByRole("main"));
  });
});
