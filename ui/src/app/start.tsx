// What the entry document does in either window: cache, router, failure logging, then the page.
import { QueryClientProvider } from "@tanstack/react-query";
import { type RouterHistory, RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { installKeyFocus } from "../lib/key-focus";
import { installErrorLogging } from "../lib/logging";
import { appSlots, type PageSlots } from "./dialogs";
import { createQueryClient } from "./query-client";
import { createAppRouter } from "./router";

/** Tests hand in their own history and screens; a window's page takes the browser's and the app's. */
export type PageOptions = { history?: RouterHistory; slots?: PageSlots };

export function startPage(doc: Document = document, { history, slots = appSlots }: PageOptions = {}) {
  const queryClient = createQueryClient();
  const router = createAppRouter(queryClient, slots, history);
  const stopLogging = installErrorLogging(doc.defaultView ?? window);
  const stopKeyFocus = installKeyFocus(doc);
  const element = doc.getElementById("root");
  const root = element ? createRoot(element) : undefined;
  if (root) {
    root.render(
      <StrictMode>
        <QueryClientProvider client={queryClient}>
          <RouterProvider router={router} />
        </QueryClientProvider>
      </StrictMode>,
    );
  }
  // Tests end a page this way; a window's page lives as long as its document.
  const stop = () => {
    root?.unmount();
    stopLogging();
    stopKeyFocus();
  };
  return { queryClient, router, mounted: root !== undefined, stop };
}
