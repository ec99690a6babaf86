// The dialog primitives, wrapped once and styled through their data attributes: the modal frame every dialog of the
// main window sits in, and the alert that confirms a destructive step.
import { AlertDialog, Dialog } from "radix-ui";
import type { ComponentProps, ReactNode } from "react";

import { CloseIcon } from "../icons";
import { Button } from "./button";
import { outsideToastStack, ToastStackBranch, useFocusReturn } from "./focus-return";
import { useLayer } from "./layers";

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
  useLayer(open, () => onOpenChange(false), content.onEscapeKeyDown);
  const returnFocus = useFocusReturn(open);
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
            onCloseAutoFocus={returnFocus}
            {...content}
            onEscapeKeyDown={outsideToastStack(content.onEscapeKeyDown)}
          >
            <ToastStackBranch />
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
  useLayer(open, () => onOpenChange(false));
  const returnFocus = useFocusReturn(open);
  return (
    <AlertDialog.Root open={open} onOpenChange={onOpenChange}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="dialog-scrim" />
        <div className="dialog-place">
          <AlertDialog.Content
            className="dialog-frame confirm-dialog"
            {...(description === undefined ? { "aria-describedby": undefined } : {})}
            onCloseAutoFocus={returnFocus}
            onEscapeKeyDown={outsideToastStack()}
          >
            <ToastStackBranch />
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
