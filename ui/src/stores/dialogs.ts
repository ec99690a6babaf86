// The main window's one open dialog. Module-wide, so that a failed creation can reopen its dialog from outside React.
import { create } from "zustand";

import type { SiteKind } from "../bindings";

/** The create form's fields as typed. */
export type CreateFormValues = {
  kind: SiteKind;
  name: string;
  zone: string;
  scheme: string;
  host: string;
  port: string;
};

export type CreateDraft = { values: CreateFormValues; error: string };

export type DialogDescriptor =
  | { kind: "create"; type?: SiteKind; draft?: CreateDraft }
  | { kind: "keys" }
  | { kind: "detail"; id: string; edit?: boolean }
  | { kind: "qr"; id: string }
  | { kind: "delete"; id: string }
  | { kind: "settings" }
  | { kind: "signup" };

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
