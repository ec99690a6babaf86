// A canvas for tests: jsdom draws nothing, so fillRect paints into a pixel buffer and toBlob encodes it as a PNG.
import jsQR from "jsqr";
import { PNG } from "pngjs";
import { vi } from "vitest";

type Raster = { width: number; height: number; data: Uint8ClampedArray };

function parseColour(colour: string): [number, number, number] {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  if (!hex) throw new Error(`the test canvas paints #rrggbb only, not ${colour}`);
  return [1, 2, 3].map((i) => parseInt(hex[i] ?? "0", 16)) as [number, number, number];
}

function rasterOf(canvas: HTMLCanvasElement, rasters: WeakMap<HTMLCanvasElement, Raster>): Raster {
  let raster = rasters.get(canvas);
  if (!raster || raster.width !== canvas.width || raster.height !== canvas.height) {
    raster = {
      width: canvas.width,
      height: canvas.height,
      data: new Uint8ClampedArray(canvas.width * canvas.height * 4),
    };
    rasters.set(canvas, raster);
  }
  return raster;
}

/** Gives every canvas a 2D context that paints solid rectangles, and a toBlob that answers `blob` (a PNG by default). */
export function installRasterCanvas(
  blob: (png: Uint8Array<ArrayBuffer>) => Blob | null = (png) => new Blob([png], { type: "image/png" }),
) {
  const rasters = new WeakMap<HTMLCanvasElement, Raster>();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    const raster = rasterOf(this, rasters);
    let colour: [number, number, number] = [0, 0, 0];
    const context = {
      get fillStyle() {
        return "";
      },
      set fillStyle(value: string) {
        colour = parseColour(value);
      },
      fillRect(x: number, y: number, w: number, h: number) {
        for (let row = Math.max(0, y); row < Math.min(raster.height, y + h); row++) {
          for (let column = Math.max(0, x); column < Math.min(raster.width, x + w); column++) {
            raster.data.set([...colour, 255], (row * raster.width + column) * 4);
          }
        }
      },
    };
    return context as never;
  });
  vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation(function (this: HTMLCanvasElement, done) {
    const raster = rasterOf(this, rasters);
    const png = new PNG({ width: raster.width, height: raster.height });
    png.data = Buffer.from(raster.data);
    done(blob(new Uint8Array(PNG.sync.write(png))));
  });
}

/** Reads a PNG file's bytes, as shown on a background of `colour` with a margin around it. */
export function readPng(bytes: Uint8Array, background = "#1c1c1e", margin = 60) {
  const png = PNG.sync.read(Buffer.from(bytes));
  const width = png.width + 2 * margin;
  const height = png.height + 2 * margin;
  const shown = new Uint8ClampedArray(width * height * 4);
  const [r, g, b] = parseColour(background);
  for (let i = 0; i < width * height; i++) shown.set([r, g, b, 255], i * 4);
  for (let row = 0; row < png.height; row++) {
    shown.set(png.data.subarray(row * png.width * 4, (row + 1) * png.width * 4), ((row + margin) * width + margin) * 4);
  }
  return { width: png.width, height: png.height, decoded: jsQR(shown, width, height)?.data };
}
