// Shows the dialog store's one dialog, picked by kind from a table; a kind without an entry shows nothing.
import { type ComponentType, createElement, Suspense } from "react";

import type { DialogKind, HostedDialogProps } from "../lib/dialog-route";
import { useDialogs } from "../stores/dialogs";

export type DialogTable = { [K in DialogKind]?: ComponentType<HostedDialogProps<K>> };

// The table pairs each kind with its own props; a lookup by a kind known only at run time loses that pairing.
function hostedDialog(table: DialogTable, kind: DialogKind): ComponentType<HostedDialogProps<DialogKind>> | undefined {
  return table[kind] as ComponentType<HostedDialogProps<DialogKind>> | undefined;
}

export function DialogHost({ dialogs }: { dialogs: DialogTable }) {
  const dialog = useDialogs((state) => state.dialog);
  const closeDialog = useDialogs((state) => state.closeDialog);
  if (!dialog) return null;
  const Dialog = hostedDialog(dialogs, dialog.kind);
  if (!Dialog) return null;
  const onOpenChange = (open: boolean) => {
    if (!open) closeDialog();
  };
  // A detail dialog for another site starts afresh.
  const key = dialog.kind === "detail" ? `detail:${dialog.id}` : dialog.kind;
  // The table's components are fixed for the page's life, so picking one by kind creates nothing during render; a
  // lazily loaded dialog shows nothing until its chunk has arrived.
  return <Suspense fallback={null}>{createElement(Dialog, { key, descriptor: dialog, onOpenChange })}</Suspense>;
}
