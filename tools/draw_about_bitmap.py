#!/usr/bin/env python3
"""Draws the About box's picture, a padlock, as a 99 x 64 BMP with an 8-bit palette, and
the same drawing at four times the size for screens with more pixels than that.

Usage: draw_about_bitmap.py [FOLDER]   (default: app/ beside this folder)
       writes about_bitmap.bmp and about_bitmap_4x.bmp there
"""

import math
import os
import struct
import sys

WIDTH, HEIGHT = 99, 64
DETAIL = 4  # how much larger the detailed drawing is

# (red, green, blue) by palette index.
PALETTE = [
    (0xDD, 0xE6, 0xEE),  # 0 background
    (0xC6, 0xD3, 0xDF),  # 1 shadow on the background
    (0x7D, 0x8B, 0x9B),  # 2 shackle steel
    (0xBC, 0xC7, 0xD2),  # 3 shackle highlight
    (0xE0, 0xA8, 0x2E),  # 4 body
    (0xF4, 0xD0, 0x72),  # 5 body highlight
    (0xA4, 0x70, 0x18),  # 6 body edge
    (0x3B, 0x2A, 0x12),  # 7 keyhole
]

CX = 49.5  # the lock's centre line
BODY = (27.0, 29.0, 72.0, 59.0)  # left, top, right, bottom
CORNER = 5.0
SHACKLE_CY, SHACKLE_OUT, SHACKLE_IN = 26.0, 17.0, 11.0


def in_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    nx = min(max(x, left + radius), right - radius)
    ny = min(max(y, top + radius), bottom - radius)
    return (x - nx) ** 2 + (y - ny) ** 2 <= radius**2


def in_body(x, y, dx=0.0, dy=0.0, inset=0.0):
    left, top, right, bottom = BODY
    return in_rounded(x - dx, y - dy, left + inset, top + inset, right - inset,
                      bottom - inset, max(CORNER - inset, 0.5))


def shackle_radius(x, y):
    # A half ring above its centre, straight legs below it.
    return math.hypot(x - CX, y - SHACKLE_CY) if y <= SHACKLE_CY else abs(x - CX)


def in_shackle(x, y, dx=0.0, dy=0.0):
    x, y = x - dx, y - dy
    return SHACKLE_IN <= shackle_radius(x, y) <= SHACKLE_OUT and y <= BODY[1] + 2


def in_keyhole(x, y):
    if math.hypot(x - CX, y - 41.0) <= 4.2:
        return True
    if 41.0 <= y <= 52.0:
        half = 1.6 + (y - 41.0) * 0.12
        return abs(x - CX) <= half
    return False


def colour_at(x, y):
    if in_keyhole(x, y) and in_body(x, y):
        return 7
    if in_body(x, y):
        if not in_body(x, y, inset=1.6):
            return 6
        # A soft light band down the left side of the body.
        if x < BODY[0] + 9 and y < BODY[3] - 4:
            return 5
        return 4
    if in_shackle(x, y):
        # Light falls from the upper left onto the outer half of the ring.
        r = shackle_radius(x, y)
        lit = x < CX - 1 and SHACKLE_OUT - 4.5 <= r <= SHACKLE_OUT - 1.5
        return 3 if lit else 2
    if in_body(x, y, 2.5, 2.5) or in_shackle(x, y, 2.5, 2.5):
        return 1
    return 0


def draw(scale=1):
    # Four samples a pixel; the colour most samples see wins.
    rows = []
    for py in range(HEIGHT * scale):
        row = []
        for px in range(WIDTH * scale):
            votes = [0] * len(PALETTE)
            for sy in (0.25, 0.75):
                for sx in (0.25, 0.75):
                    votes[colour_at((px + sx) / scale, (py + sy) / scale)] += 1
            row.append(max(range(len(PALETTE)), key=lambda i: (votes[i], -i)))
        rows.append(row)
    return rows


def bmp_bytes(rows):
    width, height = len(rows[0]), len(rows)
    stride = (width + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        pixels += bytes(row) + bytes(stride - width)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 2835, 2835,
                       len(PALETTE), 0)
    return header + info + palette + bytes(pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "app")
    for name, scale in (("about_bitmap.bmp", 1), ("about_bitmap_4x.bmp", DETAIL)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bmp_bytes(draw(scale)))


if __name__ == "__main__":
    main()
