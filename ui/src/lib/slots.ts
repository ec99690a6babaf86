// What one screen builds and app/ hands to another, so that screens never import each other.
import type { ComponentType } from "react";

/** The key wizard over another dialog: add mode, or replace mode for the named key. */
export type KeyWizardProps = { replace?: string; onClose: () => void };

/** The signup dialog; the settings row learns of a successful signup, the automatic prompt does not. */
export type SignupDialogProps = { onClose: () => void; onSignedUp?: () => void };

/** The first-run setup that fills the main window until it reports that it is done. */
export type OnboardingProps = { onDone: () => void };

/** The automatic signup offer on the main page, told whether first-run setup is behind the person. */
export type SignupPromptProps = { welcome: boolean };

/**
 * The screens the main page shows but does not own: the first-run setup, the signup offer and the update offer (its
 * banner in the normal layout, its effects in both).
 */
export type MainPageSlots = {
  onboarding?: ComponentType<OnboardingProps>;
  signupPrompt?: ComponentType<SignupPromptProps>;
  updateBanner?: ComponentType;
  updateEffects?: ComponentType;
};
