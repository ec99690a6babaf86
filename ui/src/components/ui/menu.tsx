// The menu primitive, wrapped once and styled through its data attributes.
import { DropdownMenu } from "radix-ui";
import type { ComponentProps, ReactNode } from "react";

export const Menu = DropdownMenu.Root;
export const MenuTrigger = DropdownMenu.Trigger;

export function MenuContent(props: ComponentProps<typeof DropdownMenu.Content>) {
  return (
    <DropdownMenu.Portal>
      <DropdownMenu.Content className="menu-content" align="end" sideOffset={6} collisionPadding={8} {...props} />
    </DropdownMenu.Portal>
  );
}

type MenuItemProps = ComponentProps<typeof DropdownMenu.Item> & { tone?: "danger" | "link" };

export function MenuItem({ tone, ...props }: MenuItemProps) {
  return <DropdownMenu.Item className="menu-item" data-tone={tone} {...props} />;
}

export function MenuSeparator() {
  return <DropdownMenu.Separator className="menu-separator" />;
}

export function MenuLabel({ children, note }: { children: ReactNode; note?: ReactNode }) {
  return (
    <DropdownMenu.Label className="menu-label">
      {children}
      {note !== undefined && <span className="menu-label-note">{note}</span>}
    </DropdownMenu.Label>
  );
}
