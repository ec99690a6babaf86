// How the create flow presents the three kinds of site, and the rules of its form.
import { z } from "zod";

import type { SiteKind } from "../../bindings";
import { defaultTargetHost, domainNameSchema, localNameSchema, targetFieldsSchema } from "../../lib/target";
import type { CreateFormValues } from "../../lib/dialog-route";

/** The quick-tunnel service's shared domain, under which every quick tunnel gets its random name. */
export const quickTunnelDomain = "trycloudflare.com";

type KindText = {
  title: string;
  card: string;
  example: string;
  tag: string;
  formText: string;
  submit: string;
};

export const siteKinds: readonly SiteKind[] = ["local", "quick", "domain"];

export const kindTexts: Record<SiteKind, KindText> = {
  local: {
    title: "Local domain",
    card: "On your Wi-Fi only. For your own devices.",
    example: "https://myapp.local",
    tag: "No account",
    formText:
      "A .local address for this app on your Wi-Fi. Phones and laptops on the same network can open it. Both http and https work.",
    submit: "Create",
  },
  quick: {
    title: "Quick tunnel",
    card: "Public link in seconds. Changes every time.",
    example: `https://random-words.${quickTunnelDomain}`,
    tag: "No account",
    formText: `A random public address on ${quickTunnelDomain}. Works right away, no account needed. Good for a quick share; the address changes each time it starts.`,
    submit: "Start",
  },
  domain: {
    title: "Custom domain",
    card: "Public and permanent, on your own domain.",
    example: "https://app.example.com",
    tag: "Cloudflare",
    formText: "A permanent public address on one of your domains. Everything is set up for you.",
    submit: "Create",
  },
};

export function createDefaults(kind: SiteKind): CreateFormValues {
  return { kind, name: "", zone: "", scheme: "http", host: defaultTargetHost, port: "" };
}

const nameRules: Record<SiteKind, z.ZodType<string, string>> = {
  local: localNameSchema,
  quick: z.string(),
  domain: domainNameSchema,
};

const zoneRules: Record<SiteKind, z.ZodType<string, string>> = {
  local: z.string(),
  quick: z.string(),
  domain: z.string().min(1, "Pick a domain"),
};

/** The form's rules for one kind: names and target trimmed (names lower-cased), the zone as chosen. */
export function createSchema(kind: SiteKind) {
  return z.object({
    kind: z.literal(kind),
    name: nameRules[kind],
    zone: zoneRules[kind],
    ...targetFieldsSchema.shape,
  });
}
