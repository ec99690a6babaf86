import { describe, expect, it } from "vitest";

import {
  domainNameSchema,
  localNameSchema,
  parseTarget,
  shortTarget,
  shortUrl,
  targetSchema,
  targetUrl,
} from "./target";

describe("parseTarget", () => {
  it.each([
    ["3000", "http", "127.0.0.1", "3000"],
    ["  8080  ", "http", "127.0.0.1", "8080"],
    ["localhost:8080", "http", "localhost", "8080"],
    ["https://App.Example", "https", "app.example", "443"],
    ["HTTPS://app.example:8443/path?q=1", "https", "app.example", "8443"],
    ["ftp://h", "http", "h", "80"],
    ["http://[::1]:5173", "http", "[::1]", "5173"],
    ["user:pw@myhost:9000/x", "http", "myhost", "9000"],
    ["http://", "http", "127.0.0.1", ""],
    ["", "http", "127.0.0.1", ""],
    // Six digits are no port: the URL parser reads them as an IPv4 number.
    ["123456", "http", "0.1.226.64", "80"],
  ])("reads %j as %s, %s, %j", (text, scheme, host, port) => {
    expect(parseTarget(text)).toEqual({ scheme, host, port });
  });

  it("builds a target URL from its parts", () => {
    expect(targetUrl("https", "app.test", "8443")).toBe("https://app.test:8443");
  });
});

describe("targetSchema", () => {
  const valid = { scheme: "http", host: "127.0.0.1", port: "3000" };

  it.each([
    [{ host: " Example-1.test " }, { host: "Example-1.test" }],
    [{ host: "_dev.local" }, { host: "_dev.local" }],
    [{ host: "[::1]" }, { host: "[::1]" }],
    [{ port: " 0080 " }, { port: "0080" }],
    [{ port: "65535" }, { port: "65535" }],
  ])("accepts %j and passes the trimmed value on", (change, cleaned) => {
    expect(targetSchema.parse({ ...valid, ...change })).toEqual({ ...valid, ...cleaned });
  });

  it.each([
    [{ host: "  " }, "Enter a host, for example 127.0.0.1"],
    [{ host: "-bad.test" }, "Use a host name or IP address"],
    [{ host: "bad-.test" }, "Use a host name or IP address"],
    [{ host: "a..b" }, "Use a host name or IP address"],
    [{ host: `${"a".repeat(64)}.test` }, "Use a host name or IP address"],
    [{ host: "[::1" }, "Use a host name or IP address"],
    [{ port: "" }, "Enter a port, for example 3000"],
    [{ port: "123456" }, "Enter a port, for example 3000"],
    [{ port: "80a" }, "Enter a port, for example 3000"],
    [{ port: "0" }, "Ports go from 1 to 65535"],
    [{ port: "70000" }, "Ports go from 1 to 65535"],
  ])("refuses %j with one message", (change, message) => {
    const result = targetSchema.safeParse({ ...valid, ...change });
    expect(result.success).toBe(false);
    expect(result.error?.issues.map((i) => i.message)).toEqual([message]);
  });

  it("accepts a label of 63 characters", () => {
    expect(targetSchema.safeParse({ ...valid, host: `${"a".repeat(63)}.test` }).success).toBe(true);
  });
});

const schemas = { local: localNameSchema, domain: domainNameSchema };
const localMessage = "Letters, digits and hyphens only, for example myapp";
const domainMessage = "Letters, digits and hyphens only, for example app";

describe("name schemas", () => {
  it.each([
    ["local", " MyApp ", "myapp"],
    ["local", "a", "a"],
    ["local", "my-app-2", "my-app-2"],
    ["domain", "api.dev", "api.dev"],
    ["domain", "API", "api"],
  ] as const)("%s accepts %j as %j", (schema, value, cleaned) => {
    expect(schemas[schema].parse(value)).toBe(cleaned);
  });

  it.each([
    ["local", "-app", localMessage],
    ["local", "app-", localMessage],
    ["local", "my_app", localMessage],
    ["local", "my.app", localMessage],
    ["local", "", localMessage],
    ["local", "a".repeat(64), localMessage],
    ["domain", "api..dev", domainMessage],
    ["domain", "", domainMessage],
    ["domain", ".api", domainMessage],
  ] as const)("%s refuses %j", (schema, value, message) => {
    const result = schemas[schema].safeParse(value);
    expect(result.error?.issues.map((i) => i.message)).toEqual([message]);
  });
});

describe("short forms", () => {
  it.each([
    ["shortTarget", "http://127.0.0.1:3000/", "127.0.0.1:3000"],
    ["shortTarget", "https://127.0.0.1:8443/", "https://127.0.0.1:8443"],
    ["shortTarget", "http://h:1//", "h:1/"],
    ["shortUrl", "https://myapp.local/", "myapp.local"],
    ["shortUrl", "http://a.trycloudflare.com", "a.trycloudflare.com"],
    ["shortUrl", "SKILL.md", "SKILL.md"],
  ] as const)("%s of %j is %j", (name, text, short) => {
    expect({ shortTarget, shortUrl }[name](text)).toBe(short);
  });
});
