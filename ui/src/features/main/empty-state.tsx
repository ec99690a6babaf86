import { EmptyListIcon } from "../../components/logo";
import { Button } from "../../components/ui/button";
import { useDialogs } from "../../stores/dialogs";

export function EmptyState() {
  const openDialog = useDialogs((state) => state.openDialog);
  return (
    <main className="empty-state">
      <EmptyListIcon size={72} />
      <h2 className="empty-state-title">No tunnels yet</h2>
      <p className="empty-state-text">Start your app, then give it an address.</p>
      <Button variant="primary" size="lg" onClick={() => openDialog({ kind: "create" })}>
        Create tunnel
      </Button>
    </main>
  );
}
