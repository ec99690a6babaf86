import { describe, expect, it } from "vitest";

import type { Site } from "../bindings";
import { makeSite } from "../test/sites";
import {
  deleteText,
  groupBy,
  groupSites,
  kindLabel,
  siteName,
  siteTone,
  siteUrl,
  statusLabel,
  statusLine,
} from "./site-text";

const now = Date.parse("2024-06-15T12:00:00Z");

describe("site words", () => {
  it.each([
    ["running", "live", "Running"],
    ["starting", "starting", "Starting"],
    ["stopped", "off", "Stopped"],
    ["app_not_running", "warn", "App not running"],
    ["failed", "warn", "Not working"],
    ["rate_limited", "warn", "Waiting to retry"],
  ] as const)("%s is %s, labelled %j", (status, tone, label) => {
    expect(siteTone(status)).toBe(tone);
    expect(statusLabel(status)).toBe(label);
  });

  it("labels the kinds", () => {
    expect(["local", "quick", "domain"].map((k) => kindLabel(k as Site["kind"]))).toEqual([
      "Local domain",
      "Quick tunnel",
      "Custom domain",
    ]);
  });

  it.each([
    [makeSite({ id: "q1", kind: "quick", address: null }), "Waiting for an address…"],
    [makeSite({ id: "myapp.local", address: null }), "myapp.local"],
    [makeSite({ id: "x", kind: "quick", address: "a-b.trycloudflare.com" }), "a-b.trycloudflare.com"],
  ])("names %o %j", (site, name) => {
    expect(siteName(site)).toBe(name);
  });

  it("takes the first URL as the site's address to open", () => {
    expect(siteUrl(makeSite({ id: "a", urls: ["https://a.local/", "http://a.local/"] }))).toBe("https://a.local/");
    expect(siteUrl(makeSite({ id: "a", urls: [] }))).toBeUndefined();
  });
});

describe("statusLine", () => {
  const problem = { code: "origin_unreachable", message: "Target refused the connection" } as const;

  it.each([
    [
      "a running local site with both schemes",
      { urls: ["https://a.local/", "http://a.local/"] },
      "https and http · open from any device on this network",
    ],
    [
      "a running local site with http only",
      { urls: ["http://a.local/"] },
      "http · open from any device on this network",
    ],
    ["a running quick tunnel without a start", { kind: "quick" }, "Public"],
    [
      "a running custom domain started 59:40 ago",
      { kind: "domain", started_at: new Date(now - 3_580_000).toISOString() },
      "Public · started 60 minutes ago",
    ],
    [
      "a running quick tunnel started 1:29 ago",
      { kind: "quick", started_at: new Date(now - 89 * 60_000).toISOString() },
      "Public · started 1 hour ago",
    ],
    ["a starting site", { status: "starting" }, "Starting…"],
    ["a stopped site, even with a problem", { status: "stopped", problem }, "Stopped"],
    ["a failed site with a problem, whatever its status", { status: "failed", problem }, problem.message],
    ["a rate-limited site with a problem", { status: "rate_limited", problem }, problem.message],
    ["a failed site without a problem", { status: "failed" }, "It stopped unexpectedly."],
    [
      "a rate-limited site without a problem",
      { status: "rate_limited" },
      "Cloudflare is busy. It tries again on its own.",
    ],
    [
      "an app that is not running",
      { status: "app_not_running", target: "http://localhost:5173/" },
      "Nothing is running on port 5173. Start your app, then it reconnects.",
    ],
  ] as const)("reads %s", (_, fields, line) => {
    expect(statusLine(makeSite({ id: "a", ...(fields as Partial<Site>) }), now)).toBe(line);
  });
});

describe("deleteText", () => {
  it.each([
    [makeSite({ id: "q", kind: "quick" }), "The link stops working right away."],
    [makeSite({ id: "a.local" }), "a.local stops working right away. You can create it again later."],
  ])("warns for %o", (site, text) => {
    expect(deleteText(site)).toBe(text);
  });
});

describe("grouping", () => {
  it("keeps keys in first-seen order and items in list order", () => {
    expect([...groupBy([1, 2, 3, 4, 5], (n) => n % 3)]).toEqual([
      [1, [1, 4]],
      [2, [2, 5]],
      [0, [3]],
    ]);
  });

  it("lists local, quick, then accounts sorted by title with the locale's comparison", () => {
    const beta = { id: "b", name: "Beta" };
    const alpha = { id: "a", name: "alpha" };
    const sites = [
      makeSite({ id: "d1", kind: "domain", account: beta }),
      makeSite({ id: "q1", kind: "quick" }),
      makeSite({ id: "d2", kind: "domain", account: alpha }),
      makeSite({ id: "l1" }),
      makeSite({ id: "d3", kind: "domain" }),
      makeSite({ id: "d4", kind: "domain", account: beta }),
      makeSite({ id: "l2" }),
    ];
    const groups = groupSites(sites).map((g) => [g.id, g.title, g.subtitle, g.sites.map((s) => s.id)]);
    expect(groups).toEqual([
      ["local", "Local", "on your Wi-Fi", ["l1", "l2"]],
      ["quick", "Quick tunnels", "random public links", ["q1"]],
      ["account-a", "alpha", "Cloudflare account", ["d2"]],
      ["account-b", "Beta", "Cloudflare account", ["d1", "d4"]],
      ["account-", "Cloudflare", "Cloudflare account", ["d3"]],
    ]);
  });

  it("leaves empty groups out", () => {
    expect(groupSites([makeSite({ id: "q", kind: "quick" })]).map((g) => g.id)).toEqual(["quick"]);
    expect(groupSites([])).toEqual([]);
  });
});
