import { afterEach, describe, expect, it } from "vitest";

import { clockTime, plural, relativeTime, shortDate } from "./time";

const now = Date.parse("2024-06-15T12:00:00Z");
const before = (ms: number) => new Date(now - ms).toISOString();
const second = 1000;
const minute = 60 * second;
const hour = 60 * minute;
const day = 24 * hour;

describe("relativeTime", () => {
  afterEach(() => {
    process.env.TZ = "UTC";
  });

  it.each([
    [0, "0 seconds ago"],
    [1 * second, "1 second ago"],
    [59 * second, "59 seconds ago"],
    [59 * minute + 40 * second, "60 minutes ago"],
    [89 * minute, "1 hour ago"],
    [90 * minute, "2 hours ago"],
    [23 * hour + 59 * minute, "24 hours ago"],
    [day, "1 day ago"],
    [29 * day, "29 days ago"],
    [30 * day, "1 month ago"],
    [340 * day, "11 months ago"],
    // Twelve months read as a year.
    [345 * day, "1 year ago"],
    [364 * day, "1 year ago"],
    [365 * day, "1 year ago"],
    [2 * 365 * day, "2 years ago"],
    [-5 * minute, "in 5 minutes"],
    [-3 * day, "in 3 days"],
  ])("%i ms before now reads %j", (distance, text) => {
    expect(relativeTime(before(distance), now)).toBe(text);
  });

  it("counts days by the wall clock across a change of the time-zone offset", () => {
    process.env.TZ = "Europe/Berlin";
    // 35 hours of real time, 36 hours on the local clock across the spring change.
    expect(relativeTime("2024-03-30T12:00:00Z", Date.parse("2024-03-31T23:00:00Z"))).toBe("2 days ago");
  });
});

describe("dates and counts", () => {
  it("writes local clock times and dates", () => {
    expect(clockTime("2024-01-05T07:04:09Z")).toBe("07:04");
    expect(shortDate("2024-01-05T07:04:09Z")).toBe("Jan 5");
    process.env.TZ = "America/New_York";
    expect(clockTime("2024-01-05T03:04:00Z")).toBe("22:04");
    expect(shortDate("2024-01-05T03:04:00Z")).toBe("Jan 4");
    process.env.TZ = "UTC";
  });

  it.each([
    [1, "domain", undefined, "1 domain"],
    [0, "domain", undefined, "0 domains"],
    [2, "more account", "more accounts", "2 more accounts"],
    [1, "more account", "more accounts", "1 more account"],
  ])("plural(%i, %j, %j) is %j", (count, word, pluralForm, text) => {
    expect(plural(count, word, pluralForm)).toBe(text);
  });
});
