import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";

import { ConfirmDialog, DialogFrame } from "./dialog";

function frame(onOpenChange = vi.fn()) {
  render(
    <DialogFrame
      onOpenChange={onOpenChange}
      title="Create tunnel"
      description="Give a local app an address."
      footer="F"
    >
      <input aria-label="Name" />
    </DialogFrame>,
  );
  return onOpenChange;
}

function confirm(onOpenChange = vi.fn(), onConfirm = vi.fn()) {
  render(
    <ConfirmDialog
      onOpenChange={onOpenChange}
      title="Delete myapp.local?"
      description="Its address stops working."
      confirmLabel="Delete"
      onConfirm={onConfirm}
    />,
  );
  return { onOpenChange, onConfirm };
}

const scrim = () => document.querySelector(".dialog-scrim") as HTMLElement;

describe("dialog frame", () => {
  it("is a modal dialog named by its title and described by its description, focus inside", () => {
    frame();
    const dialog = screen.getByRole("dialog", { name: "Create tunnel" });
    expect(dialog).toHaveAccessibleDescription("Give a local app an address.");
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
  });

  it.each([
    ["Escape", async () => userEvent.keyboard("{Escape}")],
    ["the Close button", async () => userEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["a press on the scrim", async () => userEvent.pointer({ keys: "[MouseLeft]", target: scrim() })],
  ])("asks to close on %s", async (_, act) => {
    const onOpenChange = frame();
    await act();
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});

describe("confirm dialog", () => {
  it("runs the confirm routine from its danger button", async () => {
    const { onConfirm } = confirm();
    expect(screen.getByRole("alertdialog", { name: "Delete myapp.local?" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("closes on Escape and Cancel, not on a press outside", async () => {
    const { onOpenChange, onConfirm } = confirm();
    await userEvent.pointer({ keys: "[MouseLeft]", target: scrim() });
    expect(onOpenChange).not.toHaveBeenCalled();
    await userEvent.keyboard("{Escape}");
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onOpenChange.mock.calls).toEqual([[false], [false]]);
    expect(onConfirm).not.toHaveBeenCalled();
  });
});

/** A dialog whose button opens another over it, the button giving way to a note while the other is open. */
function Nested() {
  const [inner, setInner] = useState(false);
  return (
    <DialogFrame title="myapp.local" onOpenChange={() => {}}>
      {inner ? <p>Showing the code</p> : <button onClick={() => setInner(true)}>Show QR code</button>}
      {inner && <DialogFrame title="Open on a phone" onOpenChange={setInner} />}
    </DialogFrame>
  );
}

describe("the focus after a nested dialog closes", () => {
  it("goes into the dialog below when what opened the closed one there is gone", async () => {
    render(<Nested />);
    await userEvent.click(screen.getByRole("button", { name: "Show QR code" }));
    expect(screen.getByRole("dialog", { name: "Open on a phone" })).toBeInTheDocument();

    await userEvent.keyboard("{Escape}");
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));

    expect(screen.queryByRole("dialog", { name: "Open on a phone" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "myapp.local" })).toContainElement(document.activeElement as HTMLElement);
  });
});
