// The route tree: a root layout and two lazily loaded pages, with the search parameters that open the main window's
// dialogs.
import type { QueryClient } from "@tanstack/react-query";
import {
  createBrowserHistory,
  createRootRouteWithContext,
  createRoute,
  createRouter,
  type RouterHistory,
} from "@tanstack/react-router";

import { type IndexSearch, indexSearchSchema } from "../lib/dialog-route";
import type { PageSlots } from "./dialogs";
import { RootLayout } from "./root-layout";

/** What every route can read: the page's cache and the screens app/ hands to the pages. */
export type RouterContext = { queryClient: QueryClient; slots: PageSlots };

const rootRoute = createRootRouteWithContext<RouterContext>()({ component: RootLayout });

export const IndexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  validateSearch: (search: Record<string, unknown>): IndexSearch => indexSearchSchema.parse(search),
}).lazy(() => import("./routes/index.lazy").then((m) => m.Route));

export const MenubarRoute = createRoute({ getParentRoute: () => rootRoute, path: "/menubar" }).lazy(() =>
  import("./routes/menubar.lazy").then((m) => m.Route),
);

export const routeTree = rootRoute.addChildren([IndexRoute, MenubarRoute]);

export function createAppRouter(
  queryClient: QueryClient,
  slots: PageSlots,
  history: RouterHistory = createBrowserHistory(),
) {
  return createRouter({ routeTree, history, context: { queryClient, slots }, defaultPreload: false });
}

declare module "@tanstack/react-router" {
  interface Register {
    router: ReturnType<typeof createAppRouter>;
  }
}
