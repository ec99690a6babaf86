import type { ReactNode } from "react";

/**
 * A strip under the header: a dot in the tone's colour, the text, then anything beside it (a progress bar) and the
 * actions. `warning` banners are alerts; `info` ones are polite status.
 */
export function Banner({
  tone,
  text,
  actions,
  label,
  children,
}: {
  tone: "warning" | "info";
  text: ReactNode;
  actions?: ReactNode;
  label?: string;
  children?: ReactNode;
}) {
  return (
    <div className="banner" data-tone={tone} role={tone === "warning" ? "alert" : "status"} aria-label={label}>
      <span className="banner-dot" aria-hidden="true" />
      <div className="banner-text">{text}</div>
      {children}
      {actions !== undefined && <div className="banner-actions">{actions}</div>}
    </div>
  );
}

export function WarningBanner({ text, actions }: { text: ReactNode; actions?: ReactNode }) {
  return <Banner tone="warning" text={text} actions={actions} />;
}
