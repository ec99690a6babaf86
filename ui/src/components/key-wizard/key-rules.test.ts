import { describe, expect, it } from "vitest";

import { defaultKeyName, keyNameError, renameError, tokenError, tokenPageUrl } from "./key-rules";

describe("defaultKeyName", () => {
  it.each([
    [[], "Key 1"],
    [["Key 1", "Key 3"], "Key 2"],
    [["key 1"], "Key 1"],
    [["Key 1", "Key 2"], "Key 3"],
    [["Key 1 ", "Work"], "Key 1"],
  ])("%j proposes %s", (names, expected) => {
    expect(defaultKeyName(names)).toBe(expected);
  });
});

describe("tokenPageUrl", () => {
  const groups =
    "%5B%7B%22key%22%3A%22argotunnel%22%2C%22type%22%3A%22edit%22%7D%2C%7B%22key%22%3A%22dns%22%2C%22type%22%3A%22edit%22%7D" +
    "%2C%7B%22key%22%3A%22zone%22%2C%22type%22%3A%22read%22%7D%2C%7B%22key%22%3A%22account_settings%22%2C%22type%22%3A%22read%22%7D%5D";
  it.each([
    ["Key 1", "Key+1"],
    ["Work laptop & co/2", "Work+laptop+%26+co%2F2"],
    ["Ünï", "%C3%9Cn%C3%AF"],
  ])("names the token %s in the form encoding, parameters in order", (name, encoded) => {
    expect(tokenPageUrl(name)).toBe(
      `https://dash.cloudflare.com/profile/api-tokens?permissionGroupKeys=${groups}&accountId=*&zoneId=all&name=${encoded}`,
    );
  });
});

describe("key rules", () => {
  const a = (n: number) => "a".repeat(n);
  it.each([
    ["", "Give the key a name"],
    ["   ", "Give the key a name"],
    [a(64), undefined],
    [` ${a(64)}  `, undefined],
    [a(65), "Up to 64 characters"],
    // One emoji is two UTF-16 code units.
    ["😀".repeat(32), undefined],
    [`${"😀".repeat(32)}a`, "Up to 64 characters"],
    ["Work", undefined],
  ])("name %j -> %s", (value, message) => {
    expect(keyNameError(value)).toBe(message);
  });

  it.each([
    ["", "Paste the key from Cloudflare"],
    [" \t ", "Paste the key from Cloudflare"],
    [" abc ", undefined],
  ])("token %j -> %s", (value, message) => {
    expect(tokenError(value)).toBe(message);
  });

  const names = ["Work", "Home", "home2"];
  it.each([
    ["Home", "Another key already has this name"],
    ["  Home ", "Another key already has this name"],
    ["home", undefined],
    ["Work", undefined],
    ["New", undefined],
    ["   ", "Give the key a name"],
    [a(65), "Up to 64 characters"],
  ])("renaming Work to %j -> %s", (value, message) => {
    expect(renameError(value, "Work", names)).toBe(message);
  });
});
