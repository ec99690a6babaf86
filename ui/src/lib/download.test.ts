import { describe, expect, it } from "vitest";

import { downloadPercent } from "./download";

describe("downloadPercent", () => {
  it.each([
    [{ downloaded: 5 }, undefined],
    [{ downloaded: 5, total: null }, undefined],
    [{ downloaded: 5, total: 0 }, undefined],
    [{ downloaded: 0, total: 200 }, 0],
    [{ downloaded: 1, total: 200 }, 1],
    [{ downloaded: 99, total: 200 }, 50],
    [{ downloaded: 250, total: 200 }, 100],
  ])("%o is %s", (progress, percent) => {
    expect(downloadPercent(progress)).toBe(percent);
  });
});
