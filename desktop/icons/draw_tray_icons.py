#!/usr/bin/env python3
"""Draws the four status-item icons as PNG files: a template variant (black; the picture in the alpha channel, which
the panel tints) and a light variant (white, for dark panels), each at 18 px (1x) and 36 px (2x). Run it again after
changing a shape; the application embeds the 2x template images."""
import math
import os
import struct
import sys
import zlib

SIZE = 36  # the 2x canvas; the 1x images sample the same shapes at half the density
SAMPLES = 8  # per axis, for smooth edges

STATES = ["nothing-running", "running", "needs-attention", "not-running"]

# The emblem, a portal: an arch with a smaller arch as its opening, in the upper two thirds. Edges lie on even
# coordinates so the 1x images stay sharp.
OUTER_CX, OUTER_CY, OUTER_R, OUTER_BOTTOM = 18.0, 14.0, 12.0, 24.0
INNER_CX, INNER_CY, INNER_R, INNER_BOTTOM = 18.0, 18.0, 6.0, 24.0
STROKE = 2.0
BADGE_CX, BADGE_CY, BADGE_R = 28.0, 8.0, 6.5
BADGE_CLEARANCE = 1.5


def arch_distance(x, y, cx, cy, r, bottom):
    """Signed distance to an arch (a half disc on top of a rectangle reaching `bottom`): negative inside."""
    if y <= cy:
        return math.hypot(x - cx, y - cy) - r
    dx = abs(x - cx) - r
    dy = y - bottom
    outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
    return outside + min(max(dx, dy), 0.0)


def in_arch(x, y, cx, cy, r, bottom):
    return arch_distance(x, y, cx, cy, r, bottom) <= 0


def in_outline(x, y):
    """The emblem drawn in outline: the outer arch's rim and the opening's rim."""
    outer = arch_distance(x, y, OUTER_CX, OUTER_CY, OUTER_R, OUTER_BOTTOM)
    inner = arch_distance(x, y, INNER_CX, INNER_CY, INNER_R, INNER_BOTTOM)
    # The outer rim stops at the opening, so the portal stands open at its foot.
    return (-STROKE <= outer <= 0 and inner > 0) or (0 <= inner <= STROKE and y <= INNER_BOTTOM)


def in_filled(x, y):
    """The emblem filled: the outer arch with its opening left clear."""
    return in_arch(x, y, OUTER_CX, OUTER_CY, OUTER_R, OUTER_BOTTOM) and not in_arch(
        x, y, INNER_CX, INNER_CY, INNER_R, INNER_BOTTOM)


def in_rails(x, y):
    """Two short lines below the filled emblem, reaching the bottom edge."""
    return y >= 28.0 and (12.0 <= x <= 14.0 or 22.0 <= x <= 24.0)


def in_badge(x, y):
    inside = math.hypot(x - BADGE_CX, y - BADGE_CY) <= BADGE_R
    slot = abs(x - BADGE_CX) <= 1.0 and abs(y - BADGE_CY) <= 3.5
    return inside and not slot


def near_badge(x, y):
    return math.hypot(x - BADGE_CX, y - BADGE_CY) <= BADGE_R + BADGE_CLEARANCE


def on_slash(x, y):
    """A solid stroke from the upper left to the lower right."""
    ax, ay, bx, by = 5.0, 3.0, 31.0, 29.0
    t = max(0.0, min(1.0, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
    return math.hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay))) <= 1.4


def coverage(test, px, py, scale):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) * scale
            y = (py + (sy + 0.5) / SAMPLES) * scale
            hits += 1 if test(x, y) else 0
    return hits / (SAMPLES * SAMPLES)


def alpha_of(state, px, py, scale):
    if state == 0:
        return coverage(in_outline, px, py, scale)
    if state == 1:
        return coverage(lambda x, y: in_filled(x, y) or in_rails(x, y), px, py, scale)
    if state == 2:
        return coverage(lambda x, y: in_badge(x, y) or (in_outline(x, y) and not near_badge(x, y)), px, py, scale)
    faint = 0.4 * coverage(in_outline, px, py, scale)  # at most 40 % opaque
    return max(faint, coverage(on_slash, px, py, scale))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8 bits, RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def draw(state, pixels, colour):
    scale = SIZE / pixels
    rows = []
    for py in range(pixels):
        row = []
        for px in range(pixels):
            a = int(round(alpha_of(state, px, py, scale) * 255))
            row += [colour, colour, colour, a if a > 0 else 0]
            if a == 0:
                row[-4:-1] = [colour, colour, colour]
        rows.append(row)
    return png(pixels, pixels, rows)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray")
    os.makedirs(out, exist_ok=True)
    for state, name in enumerate(STATES):
        for variant, colour in (("", 0), ("-light", 255)):
            for pixels, suffix in ((SIZE // 2, ""), (SIZE, "@2x")):
                with open(os.path.join(out, f"{name}{variant}{suffix}.png"), "wb") as f:
                    f.write(draw(state, pixels, colour))


if __name__ == "__main__":
    main()
