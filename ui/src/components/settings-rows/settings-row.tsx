// The frame every settings row shares: title, description and an optional detail line at the left, controls at the
// right. Rows stand in a `SettingsPanel`, which draws the lines between them.
import "./settings-rows.css";

import { type ReactNode, useId } from "react";

type SettingsRowProps = { title: string; description: ReactNode; detail?: string | null; children?: ReactNode };

export function SettingsRow({ title, description, detail, children }: SettingsRowProps) {
  const titleId = useId();
  return (
    <div className="settings-row" role="group" aria-labelledby={titleId}>
      <div className="settings-row-text">
        <div className="settings-row-title" id={titleId}>
          {title}
        </div>
        <div className="settings-row-description">{description}</div>
        {detail && (
          <div className="settings-row-detail" title={detail}>
            {detail}
          </div>
        )}
      </div>
      {children !== undefined && <div className="settings-row-controls">{children}</div>}
    </div>
  );
}

export function SettingsPanel({ children }: { children: ReactNode }) {
  return <div className="settings-panel">{children}</div>;
}
