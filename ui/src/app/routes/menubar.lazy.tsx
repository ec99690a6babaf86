import { createLazyRoute } from "@tanstack/react-router";

import { MenubarPage } from "../../features/menubar/menubar-page";

export const Route = createLazyRoute("/menubar")({ component: MenubarPage });
