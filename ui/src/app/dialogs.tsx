// The page's screens by slot: each dialog kind's screen and the main page's other slots. This is the one place that
// imports the dialog features; each is loaded lazily, as a chunk of its own, when first shown.
import { type ComponentType, lazy } from "react";

import type { OnboardingProps } from "../lib/slots";
import type { DialogTable } from "./dialog-host";

export type PageSlots = {
  dialogs: DialogTable;
  onboarding?: ComponentType<OnboardingProps>;
};

export const appSlots: PageSlots = {
  dialogs: {
    create: lazy(() => import("../features/create-site/create-dialog").then((m) => ({ default: m.CreateDialog }))),
    detail: lazy(() => import("../features/site/site-detail-dialog").then((m) => ({ default: m.SiteDetailDialog }))),
    qr: lazy(() => import("../features/site/qr-dialog").then((m) => ({ default: m.QrSiteDialog }))),
    delete: lazy(() => import("../features/site/delete-dialog").then((m) => ({ default: m.DeleteDialog }))),
  },
};
