// The main window's dialogs as a vocabulary shared by the router, the dialog store, the site rows and the popover: which
// dialogs there are, how the search parameters of "/" name one, and the route that opens one from another window.
import { z } from "zod";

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

export type DialogKind = DialogDescriptor["kind"];

/** A dialog about one site: what a row asks its page to show. */
export type SiteDialog = Extract<DialogDescriptor, { id: string }>;

/** What every hosted dialog receives: its descriptor and the routine that closes it. */
export type HostedDialogProps<K extends DialogKind> = {
  descriptor: Extract<DialogDescriptor, { kind: K }>;
  onOpenChange: (open: boolean) => void;
};

/** The dialogs that the search parameters of "/" can open; signup is only ever offered by the page itself. */
export const dialogNames = ["create", "settings", "keys", "detail", "qr", "delete"] as const;

// The router reads "true" as a boolean and digits as a number; an id is text whatever it looks like.
export const indexSearchSchema = z.object({
  dialog: z.enum(dialogNames).optional(),
  id: z
    .union([z.string(), z.number(), z.boolean()])
    .transform((id) => String(id))
    .optional(),
  edit: z.boolean().optional(),
});

export type IndexSearch = z.infer<typeof indexSearchSchema>;

/** The dialog named by the search parameters of "/"; a site's dialog without an id names none. */
export function descriptorFromSearch({ dialog, id, edit }: IndexSearch): DialogDescriptor | undefined {
  switch (dialog) {
    case undefined:
      return undefined;
    case "detail":
      return id === undefined ? undefined : { kind: "detail", id, edit };
    case "qr":
    case "delete":
      return id === undefined ? undefined : { kind: dialog, id };
    default:
      return { kind: dialog };
  }
}

/** The main-window route that opens a site's dialog; the query is form-encoded so any id survives. */
export function dialogRoute(request: SiteDialog): string {
  const query = new URLSearchParams([
    ["dialog", request.kind],
    ["id", request.id],
  ]);
  if (request.kind === "detail" && request.edit) query.append("edit", "true");
  return `/?${query.toString()}`;
}
