// The picture of each kind of site: tinted on the picker's cards, plain at the head of its form.
import type { SiteKind } from "../../bindings";

const tints: Record<SiteKind, string> = { local: "#7FD0C8", quick: "#FFB648", domain: "#6FA8FF" };

export function KindIcon({ kind, plain = false }: { kind: SiteKind; plain?: boolean }) {
  const size = plain ? 40 : 22;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke={plain ? "#B5B5BC" : tints[kind]}
      strokeWidth={plain ? 1.4 : 2.4}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {kind === "local" && (
        <>
          <rect x="3" y="4" width="18" height="12" rx="2" />
          <path d="M8 20h8M12 16v4" />
          {plain && <path d="M6.5 8h7M6.5 11h4.5" />}
        </>
      )}
      {kind === "quick" && <path d="M13 2L4.5 13.5H12L11 22l8.5-11.5H12z" />}
      {kind === "domain" && (
        <>
          <circle cx="12" cy="12" r="9" />
          <path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18" />
        </>
      )}
    </svg>
  );
}
