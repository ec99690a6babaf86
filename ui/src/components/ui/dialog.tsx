// Provisional dialog primitive until the shared one lands; same props.
import { Dialog as Radix } from "radix-ui";
import type { ReactNode } from "react";

import { CloseIcon } from "../icons";

type DialogProps = {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  footer?: ReactNode;
  className?: string;
  "aria-label"?: string;
  children?: ReactNode;
};

export function Dialog({ open, onOpenChange, title, description, footer, className, children, ...rest }: DialogProps) {
  return (
    <Radix.Root open={open} onOpenChange={onOpenChange}>
      <Radix.Portal>
        <Radix.Overlay className="dialog-scrim" />
        <Radix.Content
          className={className ? `dialog ${className}` : "dialog"}
          aria-label={rest["aria-label"]}
          aria-describedby={description === undefined ? undefined : undefined}
        >
          <Radix.Title className="dialog-title">{title}</Radix.Title>
          {description !== undefined && (
            <Radix.Description className="dialog-description">{description}</Radix.Description>
          )}
          {children}
          {footer !== undefined && <DialogFooter>{footer}</DialogFooter>}
          <Radix.Close className="dialog-close" aria-label="Close">
            <CloseIcon />
          </Radix.Close>
        </Radix.Content>
      </Radix.Portal>
    </Radix.Root>
  );
}

export function DialogFooter({ children }: { children: ReactNode }) {
  return <div className="dialog-footer">{children}</div>;
}
