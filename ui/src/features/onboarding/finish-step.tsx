// The last step: a few defaults as the settings show them, then the first tunnel.
import { useAppStoreEdition } from "../../components/settings-rows/edition";
import { AgentSkillRow } from "../../components/settings-rows/agent-skill-row";
import { CommandLineRow } from "../../components/settings-rows/command-line-row";
import { SettingsPanel } from "../../components/settings-rows/settings-row";
import { AutoUpdateRow, NotifyRow, OpenAtLoginRow, UsageCountsRow } from "../../components/settings-rows/switch-rows";
import { Button } from "../../components/ui/button";
import { setWelcome } from "../../lib/flags";
import { useDialogs } from "../../stores/dialogs";
import { StepFrame } from "./step-frame";

export function FinishStep({ onBack, onDone }: { onBack: () => void; onDone: () => void }) {
  const appStore = useAppStoreEdition();
  const openDialog = useDialogs((state) => state.openDialog);
  const finish = () => {
    setWelcome();
    onDone();
    openDialog({ kind: "create" });
  };
  return (
    <StepFrame
      title="Almost done"
      lead="A few defaults. All of these can be changed in Settings."
      onBack={onBack}
      actions={
        <Button variant="primary" size="lg" onClick={finish}>
          Create your first tunnel
        </Button>
      }
    >
      <SettingsPanel>
        {!appStore && <OpenAtLoginRow />}
        <NotifyRow />
        {!appStore && (
          <>
            <CommandLineRow />
            <AgentSkillRow />
            <AutoUpdateRow />
          </>
        )}
        <UsageCountsRow />
      </SettingsPanel>
    </StepFrame>
  );
}
