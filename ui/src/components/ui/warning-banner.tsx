import type { ReactNode } from "react";

export function WarningBanner({ text, actions }: { text: ReactNode; actions?: ReactNode }) {
  return (
    <div className="warning-banner" role="alert">
      <span className="warning-banner-dot" aria-hidden="true" />
      <div className="warning-banner-text">{text}</div>
      {actions !== undefined && <div className="warning-banner-actions">{actions}</div>}
    </div>
  );
}
