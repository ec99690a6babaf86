// The menu beside a custom domain's name: the zones of every account, and the way to add a key for more.
import type { RefCallback } from "react";

import type { DomainGroup } from "../../bindings";
import { ChevronDownIcon } from "../../components/icons";
import {
  Menu,
  MenuContent,
  MenuItem,
  MenuLabel,
  MenuRadioGroup,
  MenuRadioItem,
  MenuSeparator,
  MenuTrigger,
} from "../../components/ui/menu";
import { pickerLines } from "./picker";

type DomainPickerProps = {
  zone: string;
  groups: readonly DomainGroup[] | undefined;
  /** Lets a failed submit move the focus here when the zone is missing. */
  triggerRef: RefCallback<HTMLButtonElement>;
  invalid: boolean;
  onChoose: (zone: string) => void;
  onAddKey: () => void;
};

export function DomainPicker({ zone, groups, triggerRef, invalid, onChoose, onAddKey }: DomainPickerProps) {
  const { sections, empty } = pickerLines(groups);
  const shown = zone ? `.${zone}` : "Pick a domain";
  return (
    <Menu>
      <MenuTrigger asChild>
        <button
          ref={triggerRef}
          type="button"
          className="domain-picker"
          // The name says what the button is for and holds what it shows.
          aria-label={`Choose domain ${shown}`}
          aria-invalid={invalid ? true : undefined}
        >
          <span className="domain-picker-text">{shown}</span>
          <ChevronDownIcon size={14} />
        </button>
      </MenuTrigger>
      <MenuContent className="menu-content domain-menu">
        <MenuRadioGroup value={zone} onValueChange={onChoose}>
          {sections.map((section) => (
            <div key={`${section.title}\u0000${section.note ?? ""}`} role="group" aria-label={section.title}>
              <MenuLabel note={section.note}>{section.title}</MenuLabel>
              {section.zones.map((name) => (
                <MenuRadioItem key={name} value={name}>
                  {name}
                </MenuRadioItem>
              ))}
            </div>
          ))}
        </MenuRadioGroup>
        {empty ? <p className="domain-menu-empty">{empty}</p> : <MenuSeparator />}
        <MenuItem tone="link" onSelect={onAddKey}>
          + Add API key
        </MenuItem>
      </MenuContent>
    </Menu>
  );
}
