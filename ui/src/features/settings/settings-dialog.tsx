// The settings: nine rows, of which the sandboxed edition keeps the three its sandbox allows. Each row reads the cache
// and acts on its own; the dialog holds nothing but the rows.
import type { ComponentType } from "react";

import { AgentSkillRow } from "../../components/settings-rows/agent-skill-row";
import { CloudflaredRow } from "../../components/settings-rows/cloudflared-row";
import { CommandLineRow } from "../../components/settings-rows/command-line-row";
import { useAppStoreEdition } from "../../components/settings-rows/edition";
import { LocalCertificateRow } from "../../components/settings-rows/local-certificate-row";
import { SettingsPanel } from "../../components/settings-rows/settings-row";
import { AutoUpdateRow, NotifyRow, OpenAtLoginRow, UsageCountsRow } from "../../components/settings-rows/switch-rows";
import { DialogFrame } from "../../components/ui/dialog";
import type { HostedDialogProps } from "../../lib/dialog-route";
import type { SignupDialogProps } from "../../lib/slots";
import { ProductEmailRow } from "./product-email-row";

/** The signup dialog comes from app/, which builds it elsewhere; without one the row offers no signup. */
type SettingsDialogProps = HostedDialogProps<"settings"> & { SignupDialog?: ComponentType<SignupDialogProps> };

export function SettingsDialog({ onOpenChange, SignupDialog }: SettingsDialogProps) {
  const appStore = useAppStoreEdition();
  return (
    <DialogFrame onOpenChange={onOpenChange} title="Settings" className="settings-dialog">
      <SettingsPanel>
        {!appStore && <OpenAtLoginRow />}
        <NotifyRow />
        {!appStore && (
          <>
            <CommandLineRow />
            <AgentSkillRow />
            <LocalCertificateRow />
            <CloudflaredRow />
            <AutoUpdateRow />
          </>
        )}
        <UsageCountsRow />
        <ProductEmailRow SignupDialog={SignupDialog} />
      </SettingsPanel>
    </DialogFrame>
  );
}
