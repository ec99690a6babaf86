// Turns the search parameters of "/" into a dialog of the store, then clears them so it opens only once.
import { useNavigate } from "@tanstack/react-router";
import { useEffect } from "react";

import { descriptorFromSearch, type IndexSearch } from "../../lib/dialog-route";
import { useDialogs } from "../../stores/dialogs";

export function useDialogSearch({ dialog, id, edit }: IndexSearch): void {
  const navigate = useNavigate();
  const openDialog = useDialogs((state) => state.openDialog);
  useEffect(() => {
    if (!dialog) return;
    const descriptor = descriptorFromSearch({ dialog, id, edit });
    if (descriptor) openDialog(descriptor);
    void navigate({ to: "/", search: {}, replace: true });
  }, [dialog, id, edit, navigate, openDialog]);
}
