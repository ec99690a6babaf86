// The keyboard shortcuts of both windows and their labels.
import { useHotkeys } from "react-hotkeys-hook";

import { isMac } from "./platform";

type Shortcut = { keys: string; caps: readonly string[] };

export const shortcuts = {
  create: { keys: "mod+n", caps: ["mod", "N"] },
  openWindow: { keys: "mod+o", caps: ["mod", "O"] },
  settings: { keys: "mod+comma", caps: ["mod", ","] },
  quit: { keys: "mod+q", caps: ["mod", "Q"] },
  submit: { keys: "mod+enter", caps: ["mod", "↵"] },
} as const satisfies Record<string, Shortcut>;

export type ShortcutName = keyof typeof shortcuts;

export function shortcutLabel(name: ShortcutName, mac: boolean = isMac()): string {
  const caps = shortcuts[name].caps.map((cap) => (cap === "mod" ? (mac ? "⌘" : "Ctrl") : cap));
  return caps.join(mac ? "" : "+");
}

const textInputTypes = new Set([
  "",
  "text",
  "search",
  "email",
  "url",
  "tel",
  "password",
  "number",
  "date",
  "datetime-local",
  "month",
  "time",
  "week",
]);

/** Where typing happens: a text field, a text area, a selection list or editable text. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return textInputTypes.has(target.type);
  return target.isContentEditable;
}

/**
 * Binds a shortcut while the calling screen is shown: the keys with Command (macOS) or Control, without Shift or
 * Option. Every shortcut but `submit` stays silent while the person types, so typing is never taken for a command.
 */
export function useShortcut(name: ShortcutName, action: () => void, enabled = true): void {
  useHotkeys(shortcuts[name].keys, action, {
    enabled,
    ignoreEventWhen: (event) => name !== "submit" && isTypingTarget(event.target),
    enableOnFormTags: true,
    enableOnContentEditable: true,
    preventDefault: true,
  });
}
