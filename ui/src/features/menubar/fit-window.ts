import { type RefObject, useEffect } from "react";

import { setWindowSize } from "../../lib/bridge";

export const popoverWidth = 420;

// The popover keeps clear of the screen's bottom edge by as much as of its sides.
const screenMargin = 8;
// However small the screen, the site area keeps two rows.
const fewestSitePixels = 88;

/**
 * Gives the site area the screen's free height below the window's top less the rest of the panel (its own cap of
 * 480 px still holds), so the menu under it stays on screen. A screen of unknown size leaves it alone.
 */
function fitSiteArea(panel: HTMLElement, sites: HTMLElement): void {
  const screen = window.screen as Screen & { availTop?: number };
  const availTop = screen.availTop ?? 0;
  const free = availTop + screen.availHeight - Math.max(window.screenY, availTop) - screenMargin;
  if (!(screen.availHeight > 0) || !(free > 0)) return;
  const rest = panel.getBoundingClientRect().height - sites.getBoundingClientRect().height;
  const room = `${Math.max(fewestSitePixels, Math.floor(free - rest))}px`;
  // Written only when it changes: the write is itself a change the panel's observer sees.
  if (sites.style.getPropertyValue("--site-room") !== room) sites.style.setProperty("--site-room", room);
}

/**
 * Keeps the popover window 420 wide and exactly as tall as the panel, fitting again whenever it gains focus; on a short
 * screen the panel's site area scrolls sooner.
 */
export function useFitWindow(panel: RefObject<HTMLElement | null>, sites: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = panel.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let fitted: number | undefined;
    // Focus fits again whatever the height: the window may have been sized by someone else meanwhile.
    const fit = (always = false) => {
      if (sites.current) fitSiteArea(element, sites.current);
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
  }, [panel, sites]);
}
