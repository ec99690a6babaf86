import { describe, expect, it } from "vitest";

import { signupEmailError, signupNameError } from "./signup-rules";

describe("signup rules", () => {
  it.each([
    ["", "Enter your name"],
    ["    ", "Enter your name"],
    ["a".repeat(100), undefined],
    [`  ${"a".repeat(100)}  `, undefined],
    ["a".repeat(101), "Up to 100 characters"],
    ["Ada", undefined],
  ])("name %j -> %s", (value, message) => {
    expect(signupNameError(value)).toBe(message);
  });

  const atDomain = "@example.com";
  it.each([
    ["", "Enter a valid email address"],
    ["ada@example.com", undefined],
    ["  ada@example.com  ", undefined],
    ["o'brien+news@mail.example.co", undefined],
    ["first.last_1-x@sub-1.example.org", undefined],
    // A label ending in "-" passes the grammar as it stands.
    ["ada@example-.com", undefined],
    ["ada@example.c", "Enter a valid email address"],
    ["ada..lovelace@example.com", "Enter a valid email address"],
    [".ada@example.com", "Enter a valid email address"],
    ["ada.@example.com", "Enter a valid email address"],
    ["ada'@example.com", "Enter a valid email address"],
    ["ad'a@example.com", undefined],
    ["ada@-example.com", "Enter a valid email address"],
    ["ada@example.c0m", "Enter a valid email address"],
    ["ada@com", "Enter a valid email address"],
    ["ada lovelace@example.com", "Enter a valid email address"],
    ["ada@@example.com", "Enter a valid email address"],
    ["a".repeat(254 - atDomain.length) + atDomain, undefined],
    ["a".repeat(255 - atDomain.length) + atDomain, "Up to 254 characters"],
    ["!".repeat(255), "Up to 254 characters"],
  ])("email %j -> %s", (value, message) => {
    expect(signupEmailError(value)).toBe(message);
  });
});
