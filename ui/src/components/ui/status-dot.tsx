import type { SiteTone } from "../../lib/site-text";

export function StatusDot({ tone, size }: { tone: SiteTone; size?: number }) {
  const style = size === undefined ? undefined : { width: size, height: size };
  return <span className="status-dot" data-tone={tone} style={style} aria-hidden="true" />;
}
