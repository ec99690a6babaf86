// The create dialog with the key wizard its domain picker opens over it; loaded as one chunk when first shown.
import { KeyWizard } from "../components/key-wizard/key-wizard";
import { CreateDialog } from "../features/create-site/create-dialog";
import type { HostedDialogProps } from "../lib/dialog-route";

export function CreateWithKeyWizard(props: HostedDialogProps<"create">) {
  return <CreateDialog {...props} KeyWizard={KeyWizard} />;
}
