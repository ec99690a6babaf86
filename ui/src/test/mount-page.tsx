// Mounts the whole page, as a window does, on a route of a memory history. The page is ended after each test.
import { createMemoryHistory } from "@tanstack/react-router";
import { act } from "@testing-library/react";

import type { PageSlots } from "../app/dialogs";
import { startPage } from "../app/start";

export type MountedPage = ReturnType<typeof startPage>;
export type { PageSlots };

type MountOptions = {
  /** Screens to show in place of the app's; none by default, so a test sees only what it brings. */
  slots?: PageSlots;
  /** Runs after the page is created and before its first route loads (seed the cache here). */
  before?: (page: MountedPage) => void;
};

let current: MountedPage | undefined;

/** The page on the root element that the page's document provides. */
export async function mountPage(path: string, { slots = { dialogs: {} }, before }: MountOptions = {}) {
  if (!document.getElementById("root")) {
    const root = document.createElement("div");
    root.id = "root";
    document.body.append(root);
  }
  const page = startPage(document, { history: createMemoryHistory({ initialEntries: [path] }), slots });
  current = page;
  await act(async () => {
    before?.(page);
    await page.router.load();
  });
  return page;
}

/** Ends the page; the tests' common clean-up calls it, and a test may call it early to end a page. */
export function unmountPage(): void {
  const page = current;
  current = undefined;
  if (page) act(() => page.stop());
  // Tests that run outside a document (the lint fence's) have nothing to end.
  if (typeof document !== "undefined") document.getElementById("root")?.remove();
}
