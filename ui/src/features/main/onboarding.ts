import type { ComponentType } from "react";

/** The first-run setup that fills the window on an empty first start; until it is built the page shows its list. */
export const onboardingFlow: ComponentType<{ onDone: () => void }> | undefined = undefined;
