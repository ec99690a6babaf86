// What the domain picker lists: one section per account with zones, or a line saying why there is none.
import type { DomainGroup } from "../../bindings";

export type PickerSection = { title: string; note?: string; zones: string[] };
export type PickerLines = { sections: PickerSection[]; empty?: string };

export function pickerLines(groups: readonly DomainGroup[] | undefined): PickerLines {
  const all = groups ?? [];
  // The key matters only when the domains come through more than one.
  const manyKeys = new Set(all.map((g) => g.key)).size > 1;
  const sections = all
    .filter((g) => g.zones.length > 0)
    .map((g) => ({
      title: g.account.name,
      ...(manyKeys ? { note: `via ${g.key}` } : {}),
      zones: g.zones.map((z) => z.name),
    }));
  if (sections.length > 0) return { sections };
  return {
    sections,
    empty:
      all.length === 0 ? "Add an API key to see your domains here." : "Your Cloudflare accounts have no domains yet.",
  };
}

/** The zone a custom domain starts with: the first of the first group, which alone is looked at. */
export function defaultZone(groups: readonly DomainGroup[] | undefined): string | undefined {
  return groups?.[0]?.zones[0]?.name;
}

/** The hint under a local site's form; the certificate sentence goes once the computer trusts it. */
export function localHint(name: string, trusted: boolean | undefined): string {
  const shown = name.trim().toLowerCase() || "myapp";
  const hint = `Opens at https://${shown}.local and http://${shown}.local.`;
  return trusted === true
    ? hint
    : `${hint} The first time, your computer asks for your password once to trust the local certificate.`;
}

export const quickHint =
  "Anyone with the link can open it while it runs. Want an address that stays the same? Use Custom domain.";
