// The settings dialog with the signup dialog it opens over itself; loaded as one chunk when settings first open.
import { SettingsDialog } from "../features/settings/settings-dialog";
import { SignupDialog } from "../features/signup/signup-dialog";
import type { HostedDialogProps } from "../lib/dialog-route";

export function SettingsWithSignup(props: HostedDialogProps<"settings">) {
  return <SettingsDialog {...props} SignupDialog={SignupDialog} />;
}
