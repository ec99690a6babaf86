// Reading and checking what people type as a site's target server and name.
import { z } from "zod";

export const targetSchemes = ["http", "https"] as const;
export type TargetScheme = (typeof targetSchemes)[number];
export const defaultTargetHost = "127.0.0.1";

export type TargetParts = { scheme: TargetScheme; host: string; port: string };

const schemePrefix = /^[a-z][a-z0-9+.-]*:\/\//i;

/** The three target parts read from free text: a port, host:port, or a URL. */
export function parseTarget(text: string): TargetParts {
  const trimmed = text.trim();
  if (/^\d{1,5}$/.test(trimmed)) return { scheme: "http", host: defaultTargetHost, port: trimmed };
  let url: URL;
  try {
    url = new URL(schemePrefix.test(trimmed) ? trimmed : `http://${trimmed}`);
  } catch {
    return { scheme: "http", host: defaultTargetHost, port: "" };
  }
  const scheme = url.protocol === "https:" ? "https" : "http";
  return { scheme, host: url.hostname, port: url.port || (scheme === "https" ? "443" : "80") };
}

export function targetUrl(scheme: string, host: string, port: string): string {
  return `${scheme}://${host}:${port}`;
}

export function targetPort(text: string): string {
  return parseTarget(text).port;
}

/** A target as shown after an arrow: no leading "http://", no trailing "/". */
export function shortTarget(text: string): string {
  return text.replace(/^http:\/\//, "").replace(/\/$/, "");
}

/** An address without its scheme and trailing "/". */
export function shortUrl(text: string): string {
  return text.replace(/^[a-z]+:\/\//, "").replace(/\/$/, "");
}

const hostLabel = "[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9])?";
const hostName = new RegExp(`^${hostLabel}(?:\\.${hostLabel})*$`);
const bracketedAddress = /^\[[0-9A-Fa-f:.]+\]$/;

export const targetSchema = z.object({
  scheme: z.enum(targetSchemes),
  host: z
    .string()
    .trim()
    .min(1, { error: "Enter a host, for example 127.0.0.1", abort: true })
    .refine((host) => hostName.test(host) || bracketedAddress.test(host), "Use a host name or IP address"),
  port: z
    .string()
    .trim()
    .regex(/^\d{1,5}$/, { error: "Enter a port, for example 3000", abort: true })
    .refine((port) => Number(port) >= 1 && Number(port) <= 65535, "Ports go from 1 to 65535"),
});

const nameLabel = "[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?";

export const localNameSchema = z
  .string()
  .trim()
  .toLowerCase()
  .regex(new RegExp(`^${nameLabel}$`), "Letters, digits and hyphens only, for example myapp");

export const domainNameSchema = z
  .string()
  .trim()
  .toLowerCase()
  .regex(new RegExp(`^${nameLabel}(?:\\.${nameLabel})*$`), "Letters, digits and hyphens only, for example app");

/** The target rules over a form, whose select holds the scheme as text; the list decides what passes. */
export const targetFieldsSchema = targetSchema.extend({ scheme: z.string().pipe(targetSchema.shape.scheme) });
