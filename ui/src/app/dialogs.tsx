// The page's screens by slot: each dialog kind's screen and the main page's other slots. This is the one place that
// imports the dialog features; each is loaded lazily, as a chunk of its own, when first shown.
import type { ComponentType } from "react";

import type { OnboardingProps } from "../lib/slots";
import type { DialogTable } from "./dialog-host";

export type PageSlots = {
  dialogs: DialogTable;
  onboarding?: ComponentType<OnboardingProps>;
};

export const appSlots: PageSlots = {
  dialogs: {},
};
