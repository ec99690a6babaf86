// The main window's one open dialog. Module-wide, so that a failed creation can reopen its dialog from outside React.
import { create } from "zustand";

import type { DialogDescriptor } from "../lib/dialog-route";

type DialogState = {
  dialog: DialogDescriptor | null;
  openDialog: (dialog: DialogDescriptor) => void;
  closeDialog: () => void;
};

export const useDialogs = create<DialogState>((set) => ({
  dialog: null,
  // Opening replaces whatever was open; dialogs never stack.
  openDialog: (dialog) => set({ dialog }),
  closeDialog: () => set({ dialog: null }),
}));
