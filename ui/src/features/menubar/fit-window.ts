import { type RefObject, useEffect } from "react";

import { setWindowSize } from "../../lib/bridge";

export const popoverWidth = 420;

/** Keeps the popover window 420 wide and exactly as tall as the panel, fitting again whenever it gains focus. */
export function useFitWindow(panel: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = panel.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const fit = () => {
      const height = Math.ceil(element.getBoundingClientRect().height);
      // A refused size keeps the window's last size.
      setWindowSize(popoverWidth, height).catch(() => undefined);
    };
    const observer = new ResizeObserver(fit);
    // Observing reports the current size at once, which is the first fit.
    observer.observe(element);
    window.addEventListener("focus", fit);
    return () => {
      observer.disconnect();
      window.removeEventListener("focus", fit);
    };
  }, [panel]);
}
