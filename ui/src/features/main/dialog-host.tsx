// Shows the store's one dialog. Each kind's dialog registers here as it is built; a kind without one shows nothing.
import { type ComponentType, createElement } from "react";

import { type DialogDescriptor, useDialogs } from "../../stores/dialogs";

type Kind = DialogDescriptor["kind"];

/** What every hosted dialog receives: its descriptor and the routine that closes it. */
export type HostedDialogProps<K extends Kind> = {
  descriptor: Extract<DialogDescriptor, { kind: K }>;
  onOpenChange: (open: boolean) => void;
};

type DialogTable = { [K in Kind]?: ComponentType<HostedDialogProps<K>> };

export const hostedDialogs: DialogTable = {};

// The table pairs each kind with its own props; a lookup by a kind known only at run time loses that pairing.
function hostedDialog(kind: Kind): ComponentType<HostedDialogProps<Kind>> | undefined {
  return hostedDialogs[kind] as ComponentType<HostedDialogProps<Kind>> | undefined;
}

export function DialogHost() {
  const dialog = useDialogs((state) => state.dialog);
  const closeDialog = useDialogs((state) => state.closeDialog);
  if (!dialog) return null;
  const Dialog = hostedDialog(dialog.kind);
  if (!Dialog) return null;
  const onOpenChange = (open: boolean) => {
    if (!open) closeDialog();
  };
  // A detail dialog for another site starts afresh.
  const key = dialog.kind === "detail" ? `detail:${dialog.id}` : dialog.kind;
  // The table's components are fixed at start-up, so picking one by kind creates nothing during render.
  return createElement(Dialog, { key, descriptor: dialog, onOpenChange });
}
