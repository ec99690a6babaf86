import type { ComponentProps } from "react";

export type ButtonVariant = "default" | "field" | "primary" | "ghost" | "quiet" | "danger" | "link";
export type ButtonSize = "sm" | "md" | "lg" | "xl" | "icon" | "icon-md";

type ButtonProps = ComponentProps<"button"> & { variant?: ButtonVariant; size?: ButtonSize; compact?: boolean };

export function Button({ variant = "default", size = "md", compact, className, type, ...props }: ButtonProps) {
  return (
    <button
      type={type ?? "button"}
      className={className ? `button ${className}` : "button"}
      data-variant={variant}
      data-size={size}
      data-compact={compact ? "" : undefined}
      {...props}
    />
  );
}
