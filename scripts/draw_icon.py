#!/usr/bin/env python3
"""Draws the application icon, the same design as the window's (a crosspoint
matrix: a 4 x 4 grid on a rounded square, one lit crosspoint per row), into
files that need no drawing library: a Windows .ico (16, 32, 48 px), PNGs and
an SVG.

    scripts/draw_icon.py ico OUT.ico
    scripts/draw_icon.py png SIZE OUT.png
    scripts/draw_icon.py svg OUT.svg
"""
import struct
import sys
import zlib

BACKGROUND = (0x1F, 0x3A, 0x5F)
LIT = (0xFF, 0xB0, 0x20)
UNLIT = (0x6A, 0x8C, 0xB8)
LIT_COLUMN = [1, 3, 0, 2]
SUPERSAMPLE = 4


def coverage(size, px, py):
    """RGBA of one pixel, by supersampling the shapes."""
    s = float(size)
    radius = s * 0.16
    cell = s / 5.0
    acc = [0.0, 0.0, 0.0, 0.0]
    n = SUPERSAMPLE
    for sy in range(n):
        for sx in range(n):
            x = px + (sx + 0.5) / n
            y = py + (sy + 0.5) / n
            # Rounded square.
            cx = min(max(x, radius), s - radius)
            cy = min(max(y, radius), s - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
                continue
            colour = BACKGROUND
            for row in range(4):
                for col in range(4):
                    lit = col == LIT_COLUMN[row]
                    r = cell * (0.32 if lit else 0.16)
                    if (x - cell * (col + 1)) ** 2 + (y - cell * (row + 1)) ** 2 <= r * r:
                        colour = LIT if lit else UNLIT
            acc[0] += colour[0]
            acc[1] += colour[1]
            acc[2] += colour[2]
            acc[3] += 255
    k = n * n
    alpha = acc[3] / k
    if alpha == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(c / (acc[3] / 255))) for c in acc[:3]) + (int(round(alpha)),)


def pixels(size):
    return [[coverage(size, x, y) for x in range(size)] for y in range(size)]


def png(size):
    rows = pixels(size)
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *p) for p in row) for row in rows)
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size):
    """A 32-bit bottom-up DIB with its AND mask, as an .ico entry holds."""
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(b"".join(struct.pack("BBBB", p[2], p[1], p[0], p[3]) for p in row) for row in reversed(rows))
    mask_row = ((size + 31) // 32) * 4
    and_mask = b"\0" * (mask_row * size)
    return header + xor + and_mask


def ico(sizes):
    images = [dib(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def svg():
    """The same shapes at 128 units, for any size."""
    s = 128.0
    cell = s / 5.0
    shapes = ['<rect width="%g" height="%g" rx="%g" ry="%g" fill="%s"/>'
              % (s, s, s * 0.16, s * 0.16, hex_colour(BACKGROUND))]
    for row in range(4):
        for col in range(4):
            lit = col == LIT_COLUMN[row]
            shapes.append('<circle cx="%g" cy="%g" r="%g" fill="%s"/>'
                          % (cell * (col + 1), cell * (row + 1), cell * (0.32 if lit else 0.16),
                             hex_colour(LIT if lit else UNLIT)))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">\n  '
            + "\n  ".join(shapes) + "\n</svg>\n").encode("ascii")


def main(argv):
    if len(argv) == 3 and argv[1] == "ico":
        data = ico([16, 32, 48])
        out = argv[2]
    elif len(argv) == 3 and argv[1] == "svg":
        data = svg()
        out = argv[2]
    elif len(argv) == 4 and argv[1] == "png":
        data = png(int(argv[2]))
        out = argv[3]
    else:
        sys.stderr.write(__doc__)
        return 2
    with open(out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
