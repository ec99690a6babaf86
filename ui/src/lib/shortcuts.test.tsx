import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { type ShortcutName, shortcutLabel, useShortcut } from "./shortcuts";

function Screen({
  onCreate,
  onSubmit,
  enabled = true,
}: {
  onCreate: () => void;
  onSubmit: () => void;
  enabled?: boolean;
}) {
  useShortcut("create", onCreate, enabled);
  useShortcut("submit", onSubmit);
  return (
    <form>
      <input aria-label="Name" />
      <textarea aria-label="Notes" />
      <select aria-label="Scheme">
        <option>http</option>
      </select>
      <input type="checkbox" aria-label="Start at login" />
      <button type="button">Create</button>
    </form>
  );
}

type Keys = { code: string; ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean; altKey?: boolean };

function press(target: Element, keys: Keys): boolean {
  const notCancelled = fireEvent.keyDown(target, { key: keys.code.replace("Key", "").toLowerCase(), ...keys });
  fireEvent.keyUp(target, { key: keys.code, ...keys });
  return !notCancelled;
}

function setup(enabled = true) {
  const onCreate = vi.fn();
  const onSubmit = vi.fn();
  render(<Screen onCreate={onCreate} onSubmit={onSubmit} enabled={enabled} />);
  return { onCreate, onSubmit };
}

const ctrlN: Keys = { code: "KeyN", ctrlKey: true };
const ctrlEnter: Keys = { code: "Enter", ctrlKey: true };

describe("shortcuts", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    ["the page", () => document.body, ctrlN, 1, 0],
    ["a button", () => screen.getByRole("button", { name: "Create" }), ctrlN, 1, 0],
    ["a checkbox", () => screen.getByRole("checkbox"), ctrlN, 1, 0],
    ["a text field", () => screen.getByRole("textbox", { name: "Name" }), ctrlN, 0, 0],
    ["a text area", () => screen.getByRole("textbox", { name: "Notes" }), ctrlN, 0, 0],
    ["a selection list", () => screen.getByRole("combobox"), ctrlN, 0, 0],
    ["a text field", () => screen.getByRole("textbox", { name: "Name" }), ctrlEnter, 0, 1],
    ["the page", () => document.body, ctrlEnter, 0, 1],
    ["the page", () => document.body, { ...ctrlN, shiftKey: true }, 0, 0],
    ["the page", () => document.body, { ...ctrlN, altKey: true }, 0, 0],
    ["the page", () => document.body, { code: "KeyN", metaKey: true }, 0, 0],
    ["the page", () => document.body, { code: "KeyN" }, 0, 0],
  ])("in %s, %o runs create %i times and submit %i times", (_, target, keys, creates, submits) => {
    const { onCreate, onSubmit } = setup();
    const prevented = press(target(), keys);
    expect(onCreate).toHaveBeenCalledTimes(creates);
    expect(onSubmit).toHaveBeenCalledTimes(submits);
    expect(prevented).toBe(creates + submits > 0);
  });

  it("uses the Command key on macOS", () => {
    vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)" });
    const { onCreate } = setup();
    press(document.body, ctrlN);
    expect(onCreate).not.toHaveBeenCalled();
    press(document.body, { code: "KeyN", metaKey: true });
    expect(onCreate).toHaveBeenCalledOnce();
  });

  it("does nothing while disabled", () => {
    const { onCreate } = setup(false);
    expect(press(document.body, ctrlN)).toBe(false);
    expect(onCreate).not.toHaveBeenCalled();
  });

  it.each<[ShortcutName, string, string]>([
    ["create", "⌘N", "Ctrl+N"],
    ["openWindow", "⌘O", "Ctrl+O"],
    ["settings", "⌘,", "Ctrl+,"],
    ["quit", "⌘Q", "Ctrl+Q"],
    ["submit", "⌘↵", "Ctrl+↵"],
  ])("labels %s %s on macOS and %s elsewhere", (name, mac, other) => {
    expect(shortcutLabel(name, true)).toBe(mac);
    expect(shortcutLabel(name, false)).toBe(other);
  });

  it("reads the platform from the user agent", () => {
    vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (X11; Linux x86_64)" });
    expect(shortcutLabel("create")).toBe("Ctrl+N");
    vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (Macintosh)" });
    expect(shortcutLabel("create")).toBe("⌘N");
  });
});
