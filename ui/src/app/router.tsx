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
import { z } from "zod";

import { RootLayout } from "./root-layout";

export type RouterContext = { queryClient: QueryClient };

export const dialogNames = ["create", "settings", "keys", "detail", "qr", "delete"] as const;

// The router reads "true" as a boolean and digits as a number; an id is text whatever it looks like.
export const indexSearchSchema = z.object({
  dialog: z.enum(dialogNames).optional(),
  id: z
    .union([z.string(), z.number(), z.boolean()])
    .transform((id) => String(id))
    .optional(),
  edit: z.boolean().optional(),
});

export type IndexSearch = z.infer<typeof indexSearchSchema>;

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

export function createAppRouter(queryClient: QueryClient, history: RouterHistory = createBrowserHistory()) {
  return createRouter({ routeTree, history, context: { queryClient }, defaultPreload: false });
}

declare module "@tanstack/react-router" {
  interface Register {
    router: ReturnType<typeof createAppRouter>;
  }
}
