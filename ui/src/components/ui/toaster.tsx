// The window's toast stack: newest on top, at most three shown, timers paused under the pointer, while the stack has
// focus and while the window is in the background (the primitive's viewport does all three).
import { Toast } from "radix-ui";
import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { create } from "zustand";

import { dismissToast, useToasts } from "../../lib/toast";
import { CloseIcon } from "../icons";
import { Button } from "./button";
import { useToastStackFocus } from "./focus-return";
import { escapeTopLayer } from "./layers";

export const visibleToasts = 3;
export const toastDuration = 5000;

const useToastSlot = create<{ slot: HTMLElement | null }>(() => ({ slot: null }));

/**
 * Holds the window's toasts in the flow of the page that renders it, instead of over the window's corner: a window
 * that fits its content grows to make room for them, so they cover none of its controls.
 */
export function ToastSlot({ className }: { className?: string }) {
  const place = useCallback((slot: HTMLElement | null) => useToastSlot.setState({ slot }), []);
  return <div className={className} ref={place} />;
}

/** Writes how much of the window's bottom the stack takes, from its top edge down; 0 without toasts. */
function publishRoom(stack: HTMLElement) {
  const shown = stack.childElementCount > 0;
  const room = shown ? Math.max(Math.ceil(window.innerHeight - stack.getBoundingClientRect().top), 0) : 0;
  document.documentElement.style.setProperty("--toast-room", `${room}px`);
  // A stack taller than its share of the window scrolls, and then takes presses on its scroll bar.
  stack.toggleAttribute("data-scrolls", stack.scrollHeight > stack.clientHeight);
}

/** Keeps `--toast-room` on the page's root for the stack in the corner: dialogs and the setup stay above it. */
function useToastRoom(stack: RefObject<HTMLElement | null>, inCorner: boolean) {
  // Measured whenever the toasts change, before the window paints them, so no frame shows them over a control.
  useLayoutEffect(() => {
    if (inCorner && stack.current) publishRoom(stack.current);
  });
  // And whenever the stack's size changes otherwise, as when a narrower window wraps a toast's text.
  useEffect(() => {
    const element = stack.current;
    if (!element || !inCorner || typeof ResizeObserver === "undefined") return;
    const resizes = new ResizeObserver(() => publishRoom(element));
    resizes.observe(element);
    return () => {
      resizes.disconnect();
      document.documentElement.style.removeProperty("--toast-room");
    };
  }, [stack, inCorner]);
}

export function Toaster() {
  const toasts = useToasts((state) => state.toasts);
  const slot = useToastSlot((state) => state.slot);
  const stack = useRef<HTMLOListElement>(null);
  const keepOnEscape = useRef(false);
  useToastRoom(stack, !slot);
  const focusBack = useToastStackFocus(stack, slot);
  const close = (id: number) => {
    dismissToast(id);
    focusBack();
  };
  const viewport = <Toast.Viewport ref={stack} className="toast-viewport" data-in-flow={slot ? "" : undefined} />;
  const shown = toasts.slice(-visibleToasts).reverse();
  return (
    <Toast.Provider duration={toastDuration} label="Notifications">
      {shown.map((t) => (
        <Toast.Root
          key={t.id}
          className="toast"
          data-tone={t.tone}
          duration={t.tone === "error" ? Infinity : toastDuration}
          // Each toast is placed into the stack when it first shows, so a later one would land below the others:
          // the stack orders them by age instead. Every toast takes presses: while a dialog is open the library lets
          // only those newer than the dialog, and a press on an older one's "Dismiss" fell through to the scrim.
          style={{ order: -t.id, pointerEvents: "auto" }}
          type={t.tone === "error" ? "foreground" : "background"}
          // The library hands Escape to its newest layer, which a toast shown over an open dialog or menu is. A toast
          // takes only an Escape pressed in the stack; any other goes to the innermost open layer, and the toasts stay.
          onEscapeKeyDown={(event) => {
            if (event.target instanceof Node && stack.current?.contains(event.target)) return;
            escapeTopLayer(event);
            // An Escape that closed nothing goes on untouched, and the library then closes this toast: that close is
            // not the user's, so the toast stays.
            keepOnEscape.current = !event.defaultPrevented;
          }}
          // Held open here, so each close the library makes reaches onOpenChange at once and can be refused.
          open
          onOpenChange={(open) => {
            if (open) return;
            if (keepOnEscape.current) keepOnEscape.current = false;
            else close(t.id);
          }}
          // A dialog newer than this toast declines an Escape pressed in the stack, which the library then takes as
          // declined by the toast too: the toast that has the focus closes on it here.
          onKeyDown={(event) => {
            if (event.key === "Escape" && event.nativeEvent.defaultPrevented) close(t.id);
          }}
        >
          {t.tone !== "neutral" && <span className="toast-mark" aria-hidden="true" />}
          <Toast.Description className="toast-description">{t.description}</Toast.Description>
          {t.tone === "error" && (
            <Toast.Close asChild>
              <Button variant="ghost" size="icon" className="toast-close" aria-label="Dismiss">
                <CloseIcon />
              </Button>
            </Toast.Close>
          )}
        </Toast.Root>
      ))}
      {slot ? createPortal(viewport, slot) : viewport}
    </Toast.Provider>
  );
}
