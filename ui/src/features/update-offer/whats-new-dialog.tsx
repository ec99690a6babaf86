import type { AvailableUpdate } from "../../bindings";
import { DialogFrame } from "../../components/ui/dialog";

export function WhatsNewDialog({ update, onClose }: { update: AvailableUpdate; onClose: () => void }) {
  return (
    <DialogFrame
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
      title={`What's new in Rulvo ${update.version}`}
    >
      <div className="whats-new-notes">{update.notes}</div>
    </DialogFrame>
  );
}
