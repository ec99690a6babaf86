import { act, createEvent, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { toast, toastError, useToasts } from "../../lib/toast";
import { FakeBridge } from "../../test/fake-bridge";
import { ConfirmDialog, DialogFrame } from "./dialog";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "./menu";
import { Toaster } from "./toaster";

/** The shown toasts from the top of the stack down, as the stack's flex order lays them out. */
function shown(): string[] {
  const region = screen.getByRole("region", { name: /Notifications/ });
  return within(region)
    .queryAllByRole("listitem")
    .map((item, index) => ({ item, index, order: Number(item.style.order || 0) }))
    .sort((a, b) => a.order - b.order || a.index - b.index)
    .map(({ item }) => item.querySelector(".toast-description")?.textContent ?? "");
}

const wait = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

let fake: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeBridge().install();
  useToasts.setState({ toasts: [] });
  render(<Toaster />);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("Toaster", () => {
  it("shows the newest three, newest on top, and brings a hidden one back when a shown one closes", () => {
    act(() => {
      toastError("first");
      toastError("second");
      toastError("third");
      toastError("fourth");
    });
    expect(shown()).toEqual(["fourth", "third", "second"]);

    fireEvent.click(within(screen.getAllByRole("listitem")[1] as HTMLElement).getByRole("button", { name: "Dismiss" }));
    wait(0);
    expect(shown()).toEqual(["fourth", "second", "first"]);
  });

  it("puts a toast that arrives later on top of those already shown", () => {
    act(() => {
      toast("Started from CLI: blog.local");
    });
    act(() => {
      toastError("Cloudflare is limiting new tunnels");
    });
    act(() => {
      toast("Stopped from CLI: shop.acme.dev");
    });
    expect(shown()).toEqual([
      "Stopped from CLI: shop.acme.dev",
      "Cloudflare is limiting new tunnels",
      "Started from CLI: blog.local",
    ]);
  });

  it("closes a plain toast after five seconds and keeps an error toast until dismissed", () => {
    act(() => {
      toast("Copied myapp.local", "success");
      toastError("No route to host");
    });
    wait(4999);
    expect(shown()).toEqual(["No route to host", "Copied myapp.local"]);
    wait(1);
    expect(shown()).toEqual(["No route to host"]);
    wait(60_000);
    expect(shown()).toEqual(["No route to host"]);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    wait(0);
    expect(shown()).toEqual([]);
  });

  it.each([
    ["the pointer is over the stack", "pointerMove", "pointerLeave"],
    ["the stack has keyboard focus", "focusIn", "focusOut"],
    ["the window is in the background", "blur", "focus"],
  ] as const)("pauses plain toasts while %s", (_, pause, resume) => {
    act(() => {
      toast("Deleted myapp.local");
    });
    wait(2000);
    const region = screen.getByRole("region", { name: /Notifications/ });
    const target = pause === "blur" ? window : screen.getByRole("listitem");
    act(() => {
      fireEvent[pause](target);
    });
    wait(10_000);
    expect(shown()).toEqual(["Deleted myapp.local"]);
    act(() => {
      fireEvent[resume](resume === "focus" ? window : region, { relatedTarget: document.body });
    });
    wait(2999);
    expect(shown()).toEqual(["Deleted myapp.local"]);
    wait(1);
    expect(shown()).toEqual([]);
  });

  it("writes every error toast to the native log, and no plain one", async () => {
    act(() => {
      toast("Copied a");
      toastError("one failed");
      toastError("two failed");
    });
    await act(() => vi.runOnlyPendingTimersAsync());
    expect(fake.logged()).toEqual(["5 one failed", "5 two failed"]);
  });
});

/** A dialog that closes on its own request, with another opened over it from its button. */
function Dialogs({ confirm = false }: { confirm?: boolean }) {
  const [open, setOpen] = useState(true);
  const [inner, setInner] = useState(false);
  if (!open) return null;
  return (
    <DialogFrame title="Settings" onOpenChange={setOpen} footer={<button onClick={() => setInner(true)}>Over</button>}>
      {inner &&
        (confirm ? (
          <ConfirmDialog title="Delete?" confirmLabel="Delete" onConfirm={() => {}} onOpenChange={setInner} />
        ) : (
          <DialogFrame title="Open on a phone" onOpenChange={setInner} />
        ))}
    </DialogFrame>
  );
}

/** Escape where the focus is, then the moment the library takes to hand the focus back. */
const escape = () => {
  act(() => {
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
  });
  wait(0);
};

describe("Escape with dialogs and toasts", () => {
  it.each([
    ["a toast that came before the dialog", true],
    ["a toast that came while the dialog was open", false],
  ])("closes the dialog, not %s", (_, before) => {
    if (before) act(() => toastError("Could not save the settings"));
    render(<Dialogs />);
    wait(0);
    if (!before) act(() => toastError("Could not save the settings"));
    wait(0);
    escape();
    expect(screen.queryByRole("dialog", { name: "Settings" })).toBeNull();
    expect(shown()).toEqual(["Could not save the settings"]);
  });

  it.each([
    ["the dialog over it", false, "dialog"],
    ["the confirmation over it", true, "alertdialog"],
  ] as const)("closes %s first, one at a time", (_, confirm, role) => {
    render(<Dialogs confirm={confirm} />);
    wait(0);
    fireEvent.click(screen.getByRole("button", { name: "Over" }));
    wait(0);
    act(() => toast("Copied myapp.local", "success"));
    wait(0);
    escape();
    expect(screen.queryByRole(role, { name: /Open on a phone|Delete\?/ })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeInTheDocument();
    escape();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shown()).toEqual(["Copied myapp.local"]);
  });

  it("leaves the toasts to their Dismiss when no dialog is open", () => {
    act(() => toastError("Could not start myapp.local"));
    wait(0);
    escape();
    expect(shown()).toEqual(["Could not start myapp.local"]);
  });

  it("closes a toast that has the focus itself, and no other", () => {
    act(() => {
      toastError("first");
      toastError("second");
    });
    wait(0);
    act(() => (screen.getAllByRole("listitem")[1] as HTMLElement).focus());
    escape();
    wait(0);
    expect(shown()).toEqual(["second"]);
  });
});

type Layer = "menu" | "dialog" | "confirmation" | "guarded dialog";

/** Opens one layer from its "Open" button, on the page or inside a dialog; the guarded dialog declines Escape. */
function LayerOver({ layer, inDialog }: { layer: Layer; inDialog: boolean }) {
  const [under, setUnder] = useState(true);
  const [open, setOpen] = useState(false);
  const opener =
    layer === "menu" ? (
      <Menu>
        <MenuTrigger>Open</MenuTrigger>
        <MenuContent>
          <MenuItem>Choose a file…</MenuItem>
        </MenuContent>
      </Menu>
    ) : (
      <button onClick={() => setOpen(true)}>Open</button>
    );
  const top =
    open &&
    (layer === "confirmation" ? (
      <ConfirmDialog title="Delete?" confirmLabel="Delete" onConfirm={() => {}} onOpenChange={setOpen} />
    ) : (
      <DialogFrame
        title={layer === "dialog" ? "Open on a phone" : "Saving"}
        onOpenChange={setOpen}
        onEscapeKeyDown={layer === "guarded dialog" ? (event) => event.preventDefault() : undefined}
      />
    ));
  if (!inDialog)
    return (
      <>
        {opener}
        {top}
      </>
    );
  return (
    under && (
      <DialogFrame title="Settings" onOpenChange={setUnder}>
        {opener}
        {top}
      </DialogFrame>
    )
  );
}

/** Whether the layer is still there; one under a modal layer is hidden from the accessibility tree, not gone. */
const present = (role: "menu" | "dialog" | "alertdialog", name?: string) =>
  screen.queryByRole(role, { hidden: true, ...(name === undefined ? {} : { name }) }) !== null;

const layerRoles = {
  menu: ["menu", undefined],
  dialog: ["dialog", "Open on a phone"],
  confirmation: ["alertdialog", "Delete?"],
  "guarded dialog": ["dialog", "Saving"],
} as const;

/** Escape where the focus is; answers the event, to see whether anything took it. */
function pressEscape(): KeyboardEvent {
  const target = document.activeElement ?? document.body;
  const event = createEvent.keyDown(target, { key: "Escape" }) as KeyboardEvent;
  act(() => {
    fireEvent(target, event);
  });
  wait(0);
  return event;
}

const layerCases = (["before", "while"] as const).flatMap((toastCame) =>
  ([false, true] as const).flatMap((inDialog) =>
    (Object.keys(layerRoles) as Layer[]).map(
      (layer) => [toastCame, inDialog ? "in a dialog" : "on the page", layer, inDialog] as const,
    ),
  ),
);

describe("One Escape closes the innermost open layer, whenever the toast came", () => {
  it.each(layerCases)("toast %s it opened, %s: the %s", (toastCame, _, layer, inDialog) => {
    const toastNow = () => {
      act(() => toastError("Stopped from CLI: shop.acme.dev"));
      wait(0);
    };
    if (toastCame === "before") toastNow();
    render(<LayerOver layer={layer} inDialog={inDialog} />);
    wait(0);
    const opener = screen.getByRole("button", { name: "Open" });
    if (layer === "menu") fireEvent.keyDown(opener, { key: "Enter" });
    else fireEvent.click(opener);
    wait(0);
    const [role, name] = layerRoles[layer];
    expect(present(role, name)).toBe(true);
    if (toastCame === "while") toastNow();

    pressEscape();

    // The guarded dialog declines, whichever way the Escape reached it; every other layer closes, and only it.
    expect(present(role, name)).toBe(layer === "guarded dialog");
    expect(present("dialog", "Settings")).toBe(inDialog);
    expect(shown()).toEqual(["Stopped from CLI: shop.acme.dev"]);
  });

  it("leaves an Escape alone when nothing is open: the toast stays and the event goes on untouched", () => {
    act(() => toastError("Stopped from CLI: shop.acme.dev"));
    wait(0);
    const event = pressEscape();
    expect(event.defaultPrevented).toBe(false);
    expect(shown()).toEqual(["Stopped from CLI: shop.acme.dev"]);
  });
});
