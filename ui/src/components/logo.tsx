// The product mark, and the drawing of the empty site list.

/** A blue square with curved corners bearing the emblem in white; simplified with bold strokes at small sizes. */
export function Logo({ size }: { size: number }) {
  const small = size <= 47;
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" role="img" aria-label="Rulvo">
      <rect width="64" height="64" rx="15" fill="#1677FF" />
      {!small && <path d="M0 15a15 15 0 0 1 15-15h34a15 15 0 0 1 15 15v9H0z" fill="#fff" opacity="0.08" />}
      <g
        fill="none"
        stroke="#fff"
        strokeLinecap="round"
        strokeLinejoin="round"
        strokeWidth={small ? 7 : 4}
        opacity={small ? 1 : 0.92}
      >
        <path d="M22 46V18h11a9 9 0 0 1 0 18H22" />
        <path d="M33 36l10 10" />
      </g>
    </svg>
  );
}

export function EmptyListIcon({ size = 72 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 72 72" fill="none" strokeLinecap="round" aria-hidden="true">
      <rect x="10" y="16" width="52" height="40" rx="8" stroke="var(--stopped)" strokeWidth="2" />
      <path d="M10 26h52" stroke="var(--stopped)" strokeWidth="2" />
      <circle cx="17" cy="21" r="1.5" fill="var(--stopped)" />
      <circle cx="22" cy="21" r="1.5" fill="var(--stopped)" />
      <path d="M28 42a8 8 0 0 1 8-8h4M44 38a8 8 0 0 1-8 8h-4" stroke="var(--link)" strokeWidth="2.4" />
    </svg>
  );
}
