import { beforeEach, describe, expect, it, vi } from "vitest";

import {
  readDismissedVersion,
  readFlag,
  readNotifiedVersion,
  readSignedUp,
  readSignupPrompted,
  readWelcome,
  setDismissedVersion,
  setSignedUp,
  setWelcome,
  signedUpFlag,
  updateDismissedFlag,
} from "./flags";

const stored = () => Object.fromEntries(Object.entries(localStorage));

beforeEach(() => {
  localStorage.clear();
});

describe("welcome flag and its former key", () => {
  it.each([
    ["neither key", {}, false, {}],
    ["the former key on", { "tunnel.welcome": '{"on":true}' }, true, { "rulvo.welcome": '{"on":true}' }],
    ["the former key not JSON", { "tunnel.welcome": "{on" }, false, { "rulvo.welcome": "{on" }],
    [
      "both keys, the new one unreadable",
      { "rulvo.welcome": "nope", "tunnel.welcome": '{"on":true}' },
      false,
      { "rulvo.welcome": "nope", "tunnel.welcome": '{"on":true}' },
    ],
    [
      "both keys, the new one off",
      { "rulvo.welcome": '{"on":false}', "tunnel.welcome": '{"on":true}' },
      false,
      { "rulvo.welcome": '{"on":false}', "tunnel.welcome": '{"on":true}' },
    ],
  ])("with %s reads %s and leaves %o", (_, before: Record<string, string>, on, after) => {
    for (const [key, value] of Object.entries(before)) localStorage.setItem(key, value);
    expect(readWelcome()).toBe(on);
    expect(stored()).toEqual(after);
  });

  it("moves the former key only once", () => {
    localStorage.setItem("tunnel.welcome", '{"on":true}');
    readWelcome();
    localStorage.setItem("tunnel.welcome", '{"on":false}');
    expect(readWelcome()).toBe(true);
    expect(localStorage.getItem("tunnel.welcome")).toBe('{"on":false}');
  });

  it("keeps the former key when the storage refuses the move", () => {
    localStorage.setItem("tunnel.welcome", '{"on":true}');
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(readWelcome()).toBe(true);
    expect(stored()).toEqual({ "tunnel.welcome": '{"on":true}' });
  });
});

describe("flag values", () => {
  it.each([
    ['{"on":true}', true],
    ['{"on":false}', false],
    ['{"on":true,"at":1}', true],
    ['{"on":"true"}', "default"],
    ['{"on":1}', "default"],
    ["{}", "default"],
    ["null", "default"],
    ["true", "default"],
    ["[true]", "default"],
    ["not json", "default"],
  ])("%s reads as %s", (text, expected) => {
    localStorage.setItem(signedUpFlag.key, text);
    for (const fallback of [false, true]) {
      expect(readFlag(signedUpFlag, fallback)).toBe(expected === "default" ? fallback : expected);
    }
  });

  it.each([
    ['{"version":"1.4.0"}', "1.4.0"],
    ['{"version":"1.4.0","extra":true}', "1.4.0"],
    ['{"version":140}', undefined],
    ['{"on":true}', undefined],
    ["1.4.0", undefined],
  ])("version mark %s reads as %s", (text, version) => {
    localStorage.setItem(updateDismissedFlag.key, text);
    expect(readDismissedVersion()).toBe(version);
  });

  it("writes compact JSON of one member", () => {
    setWelcome();
    setSignedUp();
    setDismissedVersion("2.0.0-beta.1");
    expect(stored()).toEqual({
      "rulvo.welcome": '{"on":true}',
      "rulvo.signed-up": '{"on":true}',
      "rulvo.update-dismissed": '{"version":"2.0.0-beta.1"}',
    });
    expect(localStorage.getItem("rulvo.welcome")).toHaveLength(11);
  });

  it("reads the keys without a former key without looking at any other key", () => {
    const getItem = vi.spyOn(Storage.prototype, "getItem");
    expect([readSignupPrompted(), readSignedUp(), readDismissedVersion(), readNotifiedVersion()]).toEqual([
      false,
      false,
      undefined,
      undefined,
    ]);
    expect(getItem.mock.calls.map(([key]) => key)).toEqual([
      "rulvo.signup-prompted",
      "rulvo.signed-up",
      "rulvo.update-dismissed",
      "rulvo.update-notified",
    ]);
  });
});
