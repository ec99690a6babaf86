// Asking before a site is removed; the row leaves the list at once and comes back if the daemon refuses.
import { useSiteActions } from "../../api/mutations/site-actions";
import type { Site } from "../../bindings";
import { ConfirmDialog } from "../../components/ui/dialog";
import type { HostedDialogProps } from "../../lib/dialog-route";
import { deleteText, siteName } from "../../lib/site-text";
import { useHostedSite } from "./use-hosted-site";

type DeleteConfirmProps = {
  site: Site;
  onCancel: () => void;
  /** Runs once the removal has started, without waiting for the daemon. */
  onDeleting: () => void;
};

export function DeleteConfirm({ site, onCancel, onDeleting }: DeleteConfirmProps) {
  const { remove } = useSiteActions(site.id);
  return (
    <ConfirmDialog
      title={`Delete ${siteName(site)}?`}
      description={deleteText(site)}
      confirmLabel="Delete"
      onConfirm={() => {
        remove.mutate();
        onDeleting();
      }}
      onOpenChange={(open) => {
        if (!open) onCancel();
      }}
    />
  );
}

export function DeleteDialog({ descriptor, onOpenChange }: HostedDialogProps<"delete">) {
  const site = useHostedSite(descriptor.id, onOpenChange);
  if (!site) return null;
  const close = () => onOpenChange(false);
  return <DeleteConfirm site={site} onCancel={close} onDeleting={close} />;
}
