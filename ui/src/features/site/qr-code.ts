// The QR code of a site's address: the encoding, its drawing and saving it as a PNG file.
import { create } from "qrcode";

import { saveFileDialog, writeFile } from "../../lib/bridge";
import { shortUrl } from "../../lib/target";
import { toast } from "../../lib/toast";

export type QrLevel = "L" | "M" | "Q" | "H";
export type QrSymbol = {
  size: number;
  dark: (row: number, column: number) => boolean;
  version: number;
  level: QrLevel;
};

const raised: readonly QrLevel[] = ["M", "Q", "H"];

/** Level L, raised as far as the text still fits the same version. Nothing for an empty text. */
export function encodeQr(text: string): QrSymbol | undefined {
  if (!text) return undefined;
  let code = create(text, { errorCorrectionLevel: "L" });
  let level: QrLevel = "L";
  for (const next of raised) {
    try {
      code = create(text, { errorCorrectionLevel: next, version: code.version });
      level = next;
    } catch {
      // A higher level needs a bigger symbol; the last one that fitted stays.
      break;
    }
  }
  const { modules } = code;
  return { size: modules.size, dark: (row, column) => Boolean(modules.get(row, column)), version: code.version, level };
}

/** One module of quiet zone around the symbol. */
export const quietZone = 1;

type Painter = Pick<CanvasRenderingContext2D, "fillRect"> & { fillStyle: CanvasRenderingContext2D["fillStyle"] };

/** Black modules on white over a square of `pixels`; module edges fall on whole pixels so nothing blurs. */
export function paintQr(context: Painter, symbol: QrSymbol, pixels: number): void {
  const count = symbol.size + 2 * quietZone;
  const edge = (i: number) => Math.round((i * pixels) / count);
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, pixels, pixels);
  context.fillStyle = "#000000";
  for (let row = 0; row < symbol.size; row++) {
    for (let column = 0; column < symbol.size; column++) {
      if (!symbol.dark(row, column)) continue;
      const x = edge(column + quietZone);
      const y = edge(row + quietZone);
      context.fillRect(x, y, edge(column + quietZone + 1) - x, edge(row + quietZone + 1) - y);
    }
  }
}

/** The name the save dialog proposes: the address without scheme, as a PNG. */
export function qrFileName(url: string): string {
  return `${shortUrl(url)}.png`;
}

function canvasPng(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((done) => {
    canvas.toBlob(done, "image/png");
  });
}

/** Saves the drawn code where the person chooses; a cancelled dialog ends quietly. */
export async function saveQrPng(canvas: HTMLCanvasElement | null, url: string): Promise<void> {
  if (!canvas?.dataset.drawn) return;
  const path = await saveFileDialog({
    defaultPath: qrFileName(url),
    filters: [{ name: "PNG image", extensions: ["png"] }],
  });
  if (!path) return;
  const png = await canvasPng(canvas);
  if (!png) throw new Error("Could not draw the QR code");
  await writeFile(path, new Uint8Array(await png.arrayBuffer()));
  toast("Saved the QR code", "success");
}
