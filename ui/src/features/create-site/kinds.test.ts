import { describe, expect, it } from "vitest";

import type { DomainGroup, SiteKind } from "../../bindings";
import type { CreateFormValues } from "../../lib/dialog-route";
import { createDefaults, createSchema } from "./kinds";
import { defaultZone, localHint, pickerLines } from "./picker";

const localMessage = "Letters, digits and hyphens only, for example myapp";
const domainMessage = "Letters, digits and hyphens only, for example app";

/** The first message per field, as the form shows them. */
function check(kind: SiteKind, fields: Partial<CreateFormValues>) {
  const result = createSchema(kind).safeParse({ ...createDefaults(kind), port: "3000", ...fields });
  if (result.success) return { values: result.data };
  const messages: Record<string, string> = {};
  for (const issue of result.error.issues) messages[String(issue.path[0])] ??= issue.message;
  return { messages };
}

describe("create form rules", () => {
  it.each<[string, SiteKind, Partial<CreateFormValues>, Record<string, string>]>([
    ["an empty local name", "local", { name: "" }, { name: localMessage }],
    ["an underscore", "local", { name: "my_app" }, { name: localMessage }],
    ["a leading hyphen", "local", { name: "-app" }, { name: localMessage }],
    ["a trailing hyphen", "local", { name: "app-" }, { name: localMessage }],
    ["64 characters", "local", { name: "a".repeat(64) }, { name: localMessage }],
    ["a dot in a local name", "local", { name: "my.app" }, { name: localMessage }],
    ["a custom domain without a zone", "domain", { name: "app", zone: "" }, { zone: "Pick a domain" }],
    ["an empty custom-domain name", "domain", { name: "", zone: "acme.dev" }, { name: domainMessage }],
    ["an empty part", "domain", { name: "api..dev", zone: "acme.dev" }, { name: domainMessage }],
    [
      "an empty host and a port out of range",
      "quick",
      { host: " ", port: "70000" },
      { host: "Enter a host, for example 127.0.0.1", port: "Ports go from 1 to 65535" },
    ],
    ["a bad host", "local", { name: "a", host: "a b" }, { host: "Use a host name or IP address" }],
    ["an empty port", "domain", { name: "a", zone: "z", port: "" }, { port: "Enter a port, for example 3000" }],
    ["a port with letters", "local", { name: "a", port: "80a" }, { port: "Enter a port, for example 3000" }],
    ["a scheme off the list", "local", { name: "a", scheme: "ftp" }, { scheme: expect.any(String) as string }],
  ])("refuses %s", (_, kind, fields, messages) => {
    expect(check(kind, fields).messages).toEqual(messages);
  });

  it.each<[string, SiteKind, Partial<CreateFormValues>, Partial<CreateFormValues>]>([
    ["a local name in capitals, lower-cased and trimmed", "local", { name: " MyApp " }, { name: "myapp" }],
    ["63 characters", "local", { name: "a".repeat(63) }, { name: "a".repeat(63) }],
    ["a dotted custom-domain name", "domain", { name: "Api.Dev", zone: "acme.dev" }, { name: "api.dev" }],
    ["any quick name, ignored", "quick", { name: "not a name!", zone: "" }, { name: "not a name!" }],
    ["a trimmed target", "quick", { host: " localhost ", port: " 0080 " }, { host: "localhost", port: "0080" }],
    ["a local site with any zone", "local", { name: "a", zone: "whatever" }, { zone: "whatever" }],
  ])("accepts %s", (_, kind, fields, cleaned) => {
    expect(check(kind, fields).values).toMatchObject(cleaned);
  });
});

const group = (account: string, key: string, ...zones: string[]): DomainGroup => ({
  account: { id: `acc-${account}`, name: account },
  key,
  zones: zones.map((name) => ({ id: name, name, account, account_id: `acc-${account}` })),
});

describe("domain picker lines", () => {
  it.each<[string, DomainGroup[] | undefined, ReturnType<typeof pickerLines>]>([
    ["no list yet", undefined, { sections: [], empty: "Add an API key to see your domains here." }],
    ["no groups", [], { sections: [], empty: "Add an API key to see your domains here." }],
    [
      "groups without zones",
      [group("Acme", "k1")],
      { sections: [], empty: "Your Cloudflare accounts have no domains yet." },
    ],
    [
      "one key: no note; a group without zones left out",
      [group("Acme", "k1", "acme.dev", "acme.io"), group("Empty", "k1")],
      { sections: [{ title: "Acme", zones: ["acme.dev", "acme.io"] }] },
    ],
    [
      "two keys: each section names its key",
      [group("Acme", "k1", "acme.dev"), group("Beta", "k2", "beta.io")],
      {
        sections: [
          { title: "Acme", note: "via k1", zones: ["acme.dev"] },
          { title: "Beta", note: "via k2", zones: ["beta.io"] },
        ],
      },
    ],
  ])("%s", (_, groups, lines) => {
    expect(pickerLines(groups)).toEqual(lines);
  });

  it.each<[string, DomainGroup[] | undefined, string | undefined]>([
    ["the first zone of the first group", [group("A", "k", "a.dev", "b.dev"), group("B", "k", "c.dev")], "a.dev"],
    ["only the first group is looked at", [group("A", "k"), group("B", "k", "c.dev")], undefined],
    ["nothing before the list", undefined, undefined],
  ])("default zone: %s", (_, groups, zone) => {
    expect(defaultZone(groups)).toBe(zone);
  });
});

describe("local hint", () => {
  const certificate = " The first time, your computer asks for your password once to trust the local certificate.";
  it.each<[string, boolean | undefined, string]>([
    ["", undefined, `Opens at https://myapp.local and http://myapp.local.${certificate}`],
    ["  ", false, `Opens at https://myapp.local and http://myapp.local.${certificate}`],
    [" Blog ", false, `Opens at https://blog.local and http://blog.local.${certificate}`],
    ["Blog", true, "Opens at https://blog.local and http://blog.local."],
  ])("name %j, trusted %s", (name, trusted, hint) => {
    expect(localHint(name, trusted)).toBe(hint);
  });
});
