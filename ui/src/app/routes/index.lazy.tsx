import { createLazyRoute, getRouteApi } from "@tanstack/react-router";

import { MainPage } from "../../features/main/main-page";
import { DialogHost } from "../dialog-host";

const indexRoute = getRouteApi("/");

function IndexPage() {
  const { slots } = indexRoute.useRouteContext();
  return <MainPage dialogHost={<DialogHost dialogs={slots.dialogs} />} onboarding={slots.onboarding} />;
}

export const Route = createLazyRoute("/")({ component: IndexPage });
