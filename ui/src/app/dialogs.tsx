// The page's screens by slot: each dialog kind's screen and the main page's other slots. This is the one place that
// imports the dialog features; each is loaded lazily, as a chunk of its own, when first shown.
import { lazy } from "react";

import type { MainPageSlots } from "../lib/slots";
import type { DialogTable } from "./dialog-host";

/** Each dialog kind's screen, and the main page's other screens. */
export type PageSlots = MainPageSlots & { dialogs: DialogTable };

export const appSlots: PageSlots = {
  dialogs: {
    create: lazy(() => import("./create-with-key-wizard").then((m) => ({ default: m.CreateWithKeyWizard }))),
    detail: lazy(() => import("../features/site/site-detail-dialog").then((m) => ({ default: m.SiteDetailDialog }))),
    qr: lazy(() => import("../features/site/qr-dialog").then((m) => ({ default: m.QrSiteDialog }))),
    delete: lazy(() => import("../features/site/delete-dialog").then((m) => ({ default: m.DeleteDialog }))),
    keys: lazy(() => import("../features/api-keys/api-keys-dialog").then((m) => ({ default: m.ApiKeysDialog }))),
    signup: lazy(() => import("../features/signup/signup-dialog").then((m) => ({ default: m.HostedSignupDialog }))),
    settings: lazy(() => import("./settings-with-signup").then((m) => ({ default: m.SettingsWithSignup }))),
  },
  signupPrompt: lazy(() => import("../features/signup/signup-prompt").then((m) => ({ default: m.SignupPrompt }))),
  onboarding: lazy(() => import("../features/onboarding/onboarding-flow").then((m) => ({ default: m.OnboardingFlow }))),
  updateBanner: lazy(() => import("../features/update-offer/update-banner").then((m) => ({ default: m.UpdateBanner }))),
  updateEffects: lazy(() =>
    import("../features/update-offer/update-effects").then((m) => ({ default: m.UpdateEffects })),
  ),
};
