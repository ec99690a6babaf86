// What one screen builds and app/ hands to another, so that screens never import each other.

/** The key wizard over another dialog: add mode, or replace mode for the named key. */
export type KeyWizardProps = { replace?: string; onClose: () => void };

/** The signup dialog; the settings row learns of a successful signup, the automatic prompt does not. */
export type SignupDialogProps = { onClose: () => void; onSignedUp?: () => void };

/** The first-run setup that fills the main window until it reports that it is done. */
export type OnboardingProps = { onDone: () => void };
