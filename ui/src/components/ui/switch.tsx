import { Switch as SwitchPrimitive } from "radix-ui";

type SwitchProps = {
  size?: "default" | "sm";
  checked: boolean;
  disabled?: boolean;
  label: string;
  onCheckedChange: (checked: boolean) => void;
};

export function Switch({ size = "default", checked, disabled, label, onCheckedChange }: SwitchProps) {
  return (
    <SwitchPrimitive.Root
      className="switch"
      data-size={size === "sm" ? "sm" : undefined}
      checked={checked}
      disabled={disabled}
      aria-label={label}
      onCheckedChange={onCheckedChange}
    >
      <SwitchPrimitive.Thumb className="switch-thumb" />
    </SwitchPrimitive.Root>
  );
}
