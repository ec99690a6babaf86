import type { AvailableUpdate } from "../../bindings";
import { Dialog } from "../../components/ui/dialog";

export function WhatsNewDialog({ update, onClose }: { update: AvailableUpdate; onClose: () => void }) {
  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
      title={`What's new in Rulvo ${update.version}`}
    >
      <div className="whats-new-notes">{update.notes}</div>
    </Dialog>
  );
}
