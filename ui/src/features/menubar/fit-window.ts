import { type RefObject, useEffect } from "react";

import { setWindowSize } from "../../lib/bridge";

export const popoverWidth = 420;

/** Keeps the popover window 420 wide and exactly as tall as the panel, fitting again whenever it gains focus. */
export function useFitWindow(panel: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = panel.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let fitted: number | undefined;
    // Focus fits again whatever the height: the window may have been sized by someone else meanwhile.
    const fit = (always = false) => {
      const height = Math.ceil(element.getBoundingClientRect().height);
      if (height === fitted && !always) return;
      fitted = height;
      // A refused size keeps the window's last size.
      setWindowSize(popoverWidth, height).catch(() => undefined);
    };
    // A hidden page gets no resize notifications (they come with painting), so a change of the panel's content is
    // measured at once as well: the hidden window then has its content's size before it is first shown.
    const mutations = new MutationObserver(() => fit());
    mutations.observe(element, { subtree: true, childList: true, characterData: true, attributes: true });
    const resizes = new ResizeObserver(() => fit());
    resizes.observe(element);
    const refit = () => fit(true);
    window.addEventListener("focus", refit);
    fit();
    return () => {
      mutations.disconnect();
      resizes.disconnect();
      window.removeEventListener("focus", refit);
    };
  }, [panel]);
}
