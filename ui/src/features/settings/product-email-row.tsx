// Signing up for product news; the signup dialog opens over the settings and reports a success back to the row.
import { type ComponentType, useState } from "react";

import { SettingsRow } from "../../components/settings-rows/settings-row";
import { Button } from "../../components/ui/button";
import { readSignedUp } from "../../lib/flags";
import type { SignupDialogProps } from "../../lib/slots";
import { supportEmail } from "../../lib/support";

export function ProductEmailRow({ SignupDialog }: { SignupDialog?: ComponentType<SignupDialogProps> }) {
  // Read once: a signup elsewhere shows when the row is created again.
  const [signedUp, setSignedUp] = useState(readSignedUp);
  const [signingUp, setSigningUp] = useState(false);
  return (
    <SettingsRow
      title="Product updates by email"
      description={
        signedUp
          ? `You signed up. To unsubscribe or delete it, write to ${supportEmail}.`
          : "Optional. News and help about Rulvo from Quellmarsh."
      }
    >
      {SignupDialog && (
        <Button size="sm" onClick={() => setSigningUp(true)}>
          {signedUp ? "Use another email" : "Sign up"}
        </Button>
      )}
      {signingUp && SignupDialog && (
        <SignupDialog onClose={() => setSigningUp(false)} onSignedUp={() => setSignedUp(true)} />
      )}
    </SettingsRow>
  );
}
