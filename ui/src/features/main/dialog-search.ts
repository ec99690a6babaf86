// Turns the search parameters of "/" into a dialog of the store, then clears them so it opens only once.
import { useNavigate } from "@tanstack/react-router";
import { useEffect } from "react";

import type { IndexSearch } from "../../app/router";
import { useDialogs } from "../../stores/dialogs";

export function useDialogSearch({ dialog, id, edit }: IndexSearch): void {
  const navigate = useNavigate();
  const openDialog = useDialogs((state) => state.openDialog);
  useEffect(() => {
    if (!dialog) return;
    if (dialog === "detail" || dialog === "qr" || dialog === "delete") {
      if (id !== undefined) {
        openDialog(dialog === "detail" ? { kind: "detail", id, edit } : { kind: dialog, id });
      }
    } else {
      openDialog({ kind: dialog });
    }
    void navigate({ to: "/", search: {}, replace: true });
  }, [dialog, id, edit, navigate, openDialog]);
}
