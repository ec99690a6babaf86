// Where the keyboard's focus goes around the modal dialogs and the toast stack. Dialogs open through a store, not
// from a trigger of their own, so the library has nothing to hand the focus back to when one closes; and a dialog's
// focus trap and scroll lock would keep the toast stack, which lives outside every dialog, out of reach.
import { FocusScope } from "radix-ui/internal";
import { type RefObject, useLayoutEffect, useRef, useState } from "react";
import { create } from "zustand";

const useToastRegion = create<{ region: HTMLElement | null }>(() => ({ region: null }));

/**
 * Counts the toast stack in with the dialog this is rendered in, the library's way for layers outside it: the focus
 * trap lets F8 and Tab into the stack, and the scroll lock lets the wheel scroll it.
 */
export function ToastStackBranch() {
  FocusScope.useFocusScopeBranch(useToastRegion((state) => state.region));
  return null;
}

/**
 * A dialog's Escape handler that leaves an Escape pressed in the toast stack to the toast that has the focus, and
 * hands any other on to the dialog's own handler.
 */
export function outsideToastStack(own?: (event: KeyboardEvent) => void): (event: KeyboardEvent) => void {
  return (event) => {
    const region = useToastRegion.getState().region;
    if (event.target instanceof Node && region?.contains(event.target)) event.preventDefault();
    else own?.(event);
  };
}

/** What opened the focused control's layer: a menu's item stands for the menu's trigger, as the item goes with it. */
function opener(): HTMLElement | null {
  let element = document.activeElement;
  for (let menu = element?.closest('[role="menu"]'); menu; menu = element?.closest('[role="menu"]')) {
    element = document.getElementById(menu.getAttribute("aria-labelledby") ?? "");
  }
  return element instanceof HTMLElement && element !== document.body ? element : null;
}

/** The open dialog on top, other than the one closing; portals stack them in the order they opened. */
function topDialog(closing: EventTarget | null): HTMLElement | undefined {
  const open = document.querySelectorAll<HTMLElement>(
    '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]',
  );
  return [...open].filter((dialog) => dialog !== closing).at(-1);
}

function focused(element: HTMLElement): boolean {
  element.focus();
  return document.activeElement === element;
}

/**
 * The page's main content takes the focus where no control is left to take it; the body would leave a keyboard user
 * at the start of the page.
 */
function focusMain() {
  const main = document.querySelector<HTMLElement>("main");
  if (!main) return;
  if (!main.hasAttribute("tabindex")) main.tabIndex = -1;
  main.focus();
}

/**
 * Sends the focus on to the main content should this element, which holds it, leave the page, as a row does once the
 * site was deleted from the dialog it opened; until the focus moves on by itself. The library's focus trap does the
 * same for elements removed inside a dialog.
 */
function followRemoval(element: HTMLElement) {
  const watch = new MutationObserver(() => {
    if (element.isConnected) return;
    stop();
    if (document.activeElement === null || document.activeElement === document.body) focusMain();
  });
  function stop() {
    watch.disconnect();
    document.removeEventListener("focusin", stop);
  }
  watch.observe(document.body, { childList: true, subtree: true });
  document.addEventListener("focusin", stop);
}

/**
 * Hands the focus back to what opened a dialog, as long as it is still there and inside the dialog left on top, if
 * any; otherwise into that dialog, else to the page's main content.
 */
function handBack(to: HTMLElement | null, closing: EventTarget | null) {
  const below = topDialog(closing);
  if (to?.isConnected && (!below || below.contains(to)) && focused(to)) {
    followRemoval(to);
    return;
  }
  if (below) {
    if (!below.contains(document.activeElement)) below.focus();
    return;
  }
  focusMain();
}

/**
 * Notes what has the focus as a dialog opens, before the dialog takes it, and answers the dialog's close-focus
 * handler, which hands the focus back there.
 */
export function useFocusReturn(open: boolean): (event: Event) => void {
  const [from, setFrom] = useState(() => (open ? opener() : null));
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setFrom(opener());
  }
  return (event) => {
    event.preventDefault();
    handBack(from, event.currentTarget);
  };
}

/**
 * Keeps the toast stack's region where the dialogs find it, and notes where the focus was before it went into the
 * stack (by F8, or by Tab through the stack's edges). Answers what hands it back there once a toast holding the focus
 * has closed, which would otherwise leave it on the stack. `slot` is where the stack is placed, if not in the corner.
 */
export function useToastStackFocus(stack: RefObject<HTMLElement | null>, slot: HTMLElement | null): () => void {
  const cameFrom = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const region = stack.current?.parentElement;
    if (!region) return;
    useToastRegion.setState({ region });
    const enter = (event: FocusEvent) => {
      const from = event.relatedTarget;
      if (from instanceof Node && region.contains(from)) return;
      cameFrom.current = from instanceof HTMLElement ? from : null;
    };
    region.addEventListener("focusin", enter);
    return () => {
      region.removeEventListener("focusin", enter);
      useToastRegion.setState({ region: null });
    };
  }, [stack, slot]);
  return () => {
    const region = stack.current?.parentElement;
    const to = cameFrom.current;
    if (region?.contains(document.activeElement) && to?.isConnected) to.focus();
  };
}
