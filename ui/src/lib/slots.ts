// Provisional until the shared slot types land.
export type KeyWizardProps = { replace?: string; onClose: () => void };
export type SignupDialogProps = { onClose: () => void; onSignedUp?: () => void };
export type OnboardingProps = { onDone: () => void };
