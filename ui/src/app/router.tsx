// The route tree: a root layout and two lazily loaded pages, with the search parameters that open the main window's
// dialogs.
import type { QueryClient } from "@tanstack/react-query";
import {
  createBrowserHistory,
  createRootRouteWithContext,
  createRoute,
  createRouter,
  defaultParseSearch,
  defaultStringifySearch,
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

// A site's id is text as typed: the router's own reading would turn "1e3" into 1000, "0123" into 123 and "true" into
// a boolean, so the id is read and written as plain text and only the other values go the router's way.
export function parseSearch(searchText: string): Record<string, unknown> {
  const search = defaultParseSearch(searchText);
  const id = new URLSearchParams(searchText).get("id");
  return id === null ? search : { ...search, id };
}

export function stringifySearch(search: Record<string, unknown>): string {
  const { id, ...rest } = search;
  const text = defaultStringifySearch(rest);
  if (id === undefined) return text;
  const idText = typeof id === "string" ? id : JSON.stringify(id);
  return `${text}${text ? "&" : "?"}id=${encodeURIComponent(idText)}`;
}

export function createAppRouter(
  queryClient: QueryClient,
  slots: PageSlots,
  history: RouterHistory = createBrowserHistory(),
) {
  return createRouter({
    routeTree,
    history,
    context: { queryClient, slots },
    defaultPreload: false,
    parseSearch,
    stringifySearch,
  });
}

declare module "@tanstack/react-router" {
  interface Register {
    router: ReturnType<typeof createAppRouter>;
  }
}
