// The toast stack while a dialog is open: the keyboard reaches it and comes back, the wheel scrolls it, and the
// dialog's menus are not drawn under it.
import { act, createEvent, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";

import { toastError, useToasts } from "../../lib/toast";
import { FakeBridge } from "../../test/fake-bridge";
import { DialogFrame } from "./dialog";
import { Toaster } from "./toaster";

beforeEach(() => {
  new FakeBridge().install();
  useToasts.setState({ toasts: [] });
});

const region = () => screen.getByRole("region", { name: /Notifications/ });
const stack = () => region().querySelector("ol") as HTMLOListElement;

/** Lets the dialog library settle its focus, which it does a moment after a change. */
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

async function settingsWithToast(toastCame: "before" | "while") {
  const { rerender } = render(<Toaster />);
  if (toastCame === "before") act(() => toastError("Could not save the settings"));
  rerender(
    <>
      <Toaster />
      <DialogFrame title="Settings" onOpenChange={() => {}}>
        <button>Sign up</button>
        <button>Trust</button>
      </DialogFrame>
    </>,
  );
  await settle();
  if (toastCame === "while") act(() => toastError("Could not save the settings"));
  await settle();
  const trust = screen.getByRole("button", { name: "Trust" });
  act(() => trust.focus());
  return trust;
}

describe("the keyboard in the toast stack over a dialog", () => {
  it.each([
    ["before", "Enter on Dismiss", "{Enter}"],
    ["while", "Enter on Dismiss", "{Enter}"],
    ["before", "Escape", "{Escape}"],
    ["while", "Escape", "{Escape}"],
  ] as const)(
    "F8 reaches a toast that came %s the dialog opened; %s closes it and the focus goes back",
    async (toastCame, _, key) => {
      const user = userEvent.setup();
      const trust = await settingsWithToast(toastCame);

      await user.keyboard("[F8]");
      await settle();
      expect(region()).toContainElement(document.activeElement as HTMLElement);

      // Tab goes through the toast to its button, and stays in the stack.
      await user.tab();
      expect(document.activeElement).toBe(screen.getByRole("listitem"));
      await user.tab();
      const dismiss = within(region()).getByRole("button", { name: "Dismiss" });
      expect(document.activeElement).toBe(dismiss);

      await user.keyboard(key);
      await settle();

      expect(useToasts.getState().toasts).toEqual([]);
      expect(screen.getByRole("dialog", { name: "Settings" })).toBeInTheDocument();
      expect(document.activeElement).toBe(trust);
    },
  );
});

const theme = readFileSync(resolve(import.meta.dirname, "../../styles/theme.css"), "utf8");

/** The declarations of the theme's rule for exactly this selector. */
const rule = (selector: string) => {
  const escaped = selector.replace(/[.[\]]/g, "\\$&");
  return new RegExp(`^${escaped} \\{([^}]*)\\}`, "m").exec(theme)?.[1] ?? "";
};
const zIndex = (selector: string) => Number(/z-index:\s*(\d+)/.exec(rule(selector))?.[1] ?? Number.NaN);

describe("the toast stack's scroll box over a dialog", () => {
  it("takes the wheel and presses on its scroll bar, where the dialog's scroll lock would swallow them", async () => {
    await settingsWithToast("before");
    // A stack taller than its half of the window scrolls; the test's document lays nothing out, so say so.
    const box = stack();
    box.style.overflowY = "auto";
    Object.defineProperty(box, "scrollHeight", { configurable: true, value: 600 });
    Object.defineProperty(box, "clientHeight", { configurable: true, value: 300 });
    act(() => {
      for (let i = 0; i < 6; i++) toastError(`Could not start site ${i}`);
    });
    const toastItem = within(box).getAllByRole("listitem")[0] as HTMLElement;

    const wheel = createEvent.wheel(toastItem, { deltaY: 100 });
    fireEvent(toastItem, wheel);

    expect(wheel.defaultPrevented).toBe(false);
    expect(box).toHaveAttribute("data-scrolls");
    expect(rule(".toast-viewport[data-scrolls]")).toMatch(/pointer-events:\s*auto/);
  });
});

describe("menus and the toast stack", () => {
  it("draws a menu, as one opened from a dialog raised by the toasts, above the stack", () => {
    expect(zIndex(".menu-content")).toBeGreaterThan(zIndex(".toast-viewport"));
  });
});
