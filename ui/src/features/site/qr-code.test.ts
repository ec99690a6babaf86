import { create } from "qrcode";
import { describe, expect, it } from "vitest";

import { encodeQr, type QrLevel, qrFileName } from "./qr-code";

describe("QR level", () => {
  // Byte-mode capacities of versions 1 to 3 (L/M/Q/H): 17/14/11/7, 32/26/20/14, 53/42/32/24.
  it.each<[string, number, QrLevel]>([
    ["https://a.b", 1, "Q"],
    ["https://x.io", 1, "M"],
    ["x.io", 1, "H"],
    ["https://myapp.local", 2, "Q"],
    ["https://amber-brisk-cedar-delta.trycloudflare.com", 3, "L"],
  ])("%s: version %i, level %s", (text, version, level) => {
    const symbol = encodeQr(text);
    expect(symbol?.version).toBe(version);
    expect(symbol?.level).toBe(level);
    // The symbol is the library's own encoding of the text at that level and version.
    const reference = create(text, { errorCorrectionLevel: level, version }).modules;
    const modules = (read: (row: number, column: number) => boolean) =>
      Array.from({ length: reference.size }, (_, row) =>
        Array.from({ length: reference.size }, (_, column) => (read(row, column) ? 1 : 0)).join(""),
      );
    expect(symbol && modules(symbol.dark)).toEqual(modules((row, column) => Boolean(reference.get(row, column))));
  });

  it("encodes nothing for a site without an address", () => {
    expect(encodeQr("")).toBeUndefined();
  });
});

describe("QR file name", () => {
  it.each([
    ["https://myapp.local", "myapp.local.png"],
    ["https://myapp.local/", "myapp.local.png"],
    ["http://blog.local", "blog.local.png"],
    ["https://amber-brisk.trycloudflare.com", "amber-brisk.trycloudflare.com.png"],
  ])("%s proposes %s", (url, name) => {
    expect(qrFileName(url)).toBe(name);
  });
});
