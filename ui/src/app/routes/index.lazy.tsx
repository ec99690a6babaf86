import { createLazyRoute } from "@tanstack/react-router";

import { MainPage } from "../../features/main/main-page";

export const Route = createLazyRoute("/")({ component: MainPage });
