// The dialog primitives, wrapped once and styled through their data attributes: the modal frame every dialog of the
// main window sits in, and the alert that confirms a destructive step.
import { AlertDialog, Dialog } from "radix-ui";
import { type ComponentProps, type ReactNode, useEffect, useRef } from "react";

import { CloseIcon } from "../icons";
import { Button } from "./button";

/** The open dialogs, the one opened last at the end. */
const openDialogs: { close: () => void }[] = [];

/** Keeps a dialog in the list of open ones while it is open, so an Escape the library hands elsewhere can reach it. */
function useOpenDialog(open: boolean, onOpenChange: (open: boolean) => void) {
  const entry = useRef({ close: () => onOpenChange(false) });
  useEffect(() => {
    entry.current.close = () => onOpenChange(false);
  });
  useEffect(() => {
    if (!open) return;
    const self = entry.current;
    openDialogs.push(self);
    return () => {
      openDialogs.splice(openDialogs.indexOf(self), 1);
    };
  }, [open]);
}

/**
 * Closes the dialog opened last, as Escape does. The library hands Escape only to its newest layer, and a toast shown
 * while a dialog is open is newer than the dialog: the toast stack passes such an Escape on through this.
 */
export function closeTopDialog(): void {
  openDialogs.at(-1)?.close();
}

type FrameContentProps = Omit<ComponentProps<typeof Dialog.Content>, "title" | "children">;

type DialogFrameProps = {
  open?: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  /** Buttons in a row under a separating line. */
  footer?: ReactNode;
  children?: ReactNode;
  /** The panel's widest, in pixels; 600 unless given. */
  width?: number;
} & FrameContentProps;

/** A modal panel on a scrim: Escape, a press on the scrim or the "Close" button asks to close it. */
export function DialogFrame({
  open = true,
  onOpenChange,
  title,
  description,
  footer,
  children,
  width,
  className,
  style,
  ...content
}: DialogFrameProps) {
  useOpenDialog(open, onOpenChange);
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-scrim" />
        <div className="dialog-place">
          <Dialog.Content
            className={className ? `dialog-frame ${className}` : "dialog-frame"}
            style={width === undefined ? style : { ...style, maxWidth: width }}
            // A dialog without a description says so, rather than pointing at a missing one.
            {...(description === undefined ? { "aria-describedby": undefined } : {})}
            {...content}
          >
            <Dialog.Title className="dialog-title">{title}</Dialog.Title>
            {description !== undefined && (
              <Dialog.Description className="dialog-description">{description}</Dialog.Description>
            )}
            <Dialog.Close asChild>
              <Button variant="ghost" size="icon" className="dialog-close" aria-label="Close">
                <CloseIcon />
              </Button>
            </Dialog.Close>
            {children}
            {footer !== undefined && <div className="dialog-footer">{footer}</div>}
          </Dialog.Content>
        </div>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** The bordered box that holds a dialog's rows of fields. */
export function FieldBox({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={className ? `field-box ${className}` : "field-box"}>{children}</div>;
}

type ConfirmDialogProps = {
  open?: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  /** The danger button's label. */
  confirmLabel: string;
  onConfirm: () => void;
};

/** An alert on the same scrim: Escape or "Cancel" closes it, a press outside does not. */
export function ConfirmDialog({
  open = true,
  onOpenChange,
  title,
  description,
  confirmLabel,
  onConfirm,
}: ConfirmDialogProps) {
  useOpenDialog(open, onOpenChange);
  return (
    <AlertDialog.Root open={open} onOpenChange={onOpenChange}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="dialog-scrim" />
        <div className="dialog-place">
          <AlertDialog.Content
            className="dialog-frame confirm-dialog"
            {...(description === undefined ? { "aria-describedby": undefined } : {})}
          >
            <AlertDialog.Title className="dialog-title">{title}</AlertDialog.Title>
            {description !== undefined && (
              <AlertDialog.Description className="dialog-description">{description}</AlertDialog.Description>
            )}
            <div className="dialog-footer">
              <AlertDialog.Cancel asChild>
                <Button>Cancel</Button>
              </AlertDialog.Cancel>
              <AlertDialog.Action asChild>
                <Button className="confirm-button" onClick={onConfirm}>
                  {confirmLabel}
                </Button>
              </AlertDialog.Action>
            </div>
          </AlertDialog.Content>
        </div>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
