// The menu primitive, wrapped once and styled through its data attributes.
import { DropdownMenu } from "radix-ui";
import { type ComponentProps, createContext, type ReactNode, useContext, useState } from "react";

import { CheckIcon } from "../icons";
import { useLayer } from "./layers";

const MenuOpen = createContext({ open: false, setOpen: (_open: boolean) => {} });

type MenuProps = Omit<ComponentProps<typeof DropdownMenu.Root>, "open" | "defaultOpen" | "onOpenChange">;

/** A menu's root. It keeps the open state, so an Escape the library hands to a newer toast can still close the menu. */
export function Menu(props: MenuProps) {
  const [open, setOpen] = useState(false);
  return (
    <MenuOpen.Provider value={{ open, setOpen }}>
      <DropdownMenu.Root {...props} open={open} onOpenChange={setOpen} />
    </MenuOpen.Provider>
  );
}

export const MenuTrigger = DropdownMenu.Trigger;

export function MenuContent(props: ComponentProps<typeof DropdownMenu.Content>) {
  const { open, setOpen } = useContext(MenuOpen);
  useLayer(open, () => setOpen(false), props.onEscapeKeyDown);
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

export const MenuRadioGroup = DropdownMenu.RadioGroup;

/** A single-choice entry: the chosen one carries a check mark. */
export function MenuRadioItem({ children, ...props }: ComponentProps<typeof DropdownMenu.RadioItem>) {
  return (
    <DropdownMenu.RadioItem className="menu-item menu-radio-item" {...props}>
      <span className="menu-radio-text">{children}</span>
      <DropdownMenu.ItemIndicator className="menu-radio-check">
        <CheckIcon size={14} />
      </DropdownMenu.ItemIndicator>
    </DropdownMenu.RadioItem>
  );
}
