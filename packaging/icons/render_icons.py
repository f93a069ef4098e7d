#!/usr/bin/env python3
"""Renders Corvane's PNG icons from its hand-drawn SVG, with nothing but the standard library.

    render_icons.py            writes org.corvane.Corvane-<size>.png beside the SVG
    render_icons.py --check    exits 1 if a committed PNG no longer shows what the SVG draws

The SVG may use only what this script understands: <rect> (with rx), <circle> and
<polygon>, each with a fill colour or fill="none" plus a stroke and stroke-width, and an
optional opacity. Anything else that would draw is refused rather than silently left out.
Edges are anti-aliased from each shape's signed distance to the pixel centre.
"""

import math
import pathlib
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SVG = HERE / "org.corvane.Corvane.svg"
SIZES = (48, 64, 128, 256)
NS = "{http://www.w3.org/2000/svg}"
IGNORED = {"title", "desc", "metadata"}


def png_path(size):
    return HERE / f"org.corvane.Corvane-{size}.png"


def parse_colour(text):
    text = text.strip()
    if len(text) != 7 or text[0] != "#":
        raise ValueError(f"colour {text!r}: only #rrggbb is understood")
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (1, 3, 5))


def rounded_rect_distance(x, y, width, height, radius):
    cx, cy = x + width / 2, y + height / 2
    hx, hy = width / 2, height / 2
    radius = min(radius, hx, hy)

    def distance(px, py):
        qx = abs(px - cx) - hx + radius
        qy = abs(py - cy) - hy + radius
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return distance, (x, y, x + width, y + height)


def circle_distance(cx, cy, r):
    return (lambda px, py: math.hypot(px - cx, py - cy) - r), (cx - r, cy - r, cx + r, cy + r)


def polygon_distance(points):
    def distance(px, py):
        best = float("inf")
        inside = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            ex, ey = xj - xi, yj - yi
            wx, wy = px - xi, py - yi
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
            if (yi > py) != (yj > py) and px < xi + (py - yi) * ex / ey:
                inside = not inside
            j = i
        return -best if inside else best

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return distance, (min(xs), min(ys), max(xs), max(ys))


def shapes(svg_path):
    """The drawable elements in painting order: (distance, bounds, colour, opacity)."""
    root = ET.parse(svg_path).getroot()
    view = [float(v) for v in root.get("viewBox").split()]
    result = []
    for element in root.iter():
        if element is root:
            continue
        tag = element.tag.replace(NS, "")
        if tag in IGNORED:
            continue
        number = lambda name, default=None: float(element.get(name, default))
        if tag == "rect":
            distance, bounds = rounded_rect_distance(number("x", 0), number("y", 0),
                                                     number("width"), number("height"),
                                                     number("rx", 0))
        elif tag == "circle":
            distance, bounds = circle_distance(number("cx"), number("cy"), number("r"))
        elif tag == "polygon":
            values = [float(v) for v in element.get("points").replace(",", " ").split()]
            distance, bounds = polygon_distance(list(zip(values[0::2], values[1::2])))
        else:
            raise ValueError(f"<{tag}> is not understood by this renderer")
        opacity = number("opacity", 1)
        fill = element.get("fill", "#000000")
        if fill != "none":
            result.append((distance, bounds, parse_colour(fill), opacity))
        if element.get("stroke", "none") != "none":
            half = number("stroke-width", 1) / 2
            x0, y0, x1, y1 = bounds
            result.append((lambda px, py, d=distance, h=half: abs(d(px, py)) - h,
                           (x0 - half, y0 - half, x1 + half, y1 + half),
                           parse_colour(element.get("stroke")), opacity))
    return view, result


def render(svg_path, size):
    """Straight-alpha RGBA bytes, row by row, of the SVG drawn at size x size pixels."""
    (vx, vy, vw, vh), drawn = shapes(svg_path)
    scale = size / vw  # pixels per user unit; the icon's view box is square
    if abs(vw - vh) > 1e-9:
        raise ValueError("the view box must be square")
    canvas = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]  # premultiplied
    for distance, (x0, y0, x1, y1), (r, g, b), opacity in drawn:
        first_col = max(0, int(math.floor((x0 - vx) * scale)) - 1)
        last_col = min(size - 1, int(math.ceil((x1 - vx) * scale)) + 1)
        first_row = max(0, int(math.floor((y0 - vy) * scale)) - 1)
        last_row = min(size - 1, int(math.ceil((y1 - vy) * scale)) + 1)
        for row in range(first_row, last_row + 1):
            py = vy + (row + 0.5) / scale
            for col in range(first_col, last_col + 1):
                px = vx + (col + 0.5) / scale
                coverage = min(1.0, max(0.0, 0.5 - distance(px, py) * scale))
                alpha = coverage * opacity
                if alpha <= 0.0:
                    continue
                pixel = canvas[row * size + col]
                keep = 1.0 - alpha
                pixel[0] = r * alpha + pixel[0] * keep
                pixel[1] = g * alpha + pixel[1] * keep
                pixel[2] = b * alpha + pixel[2] * keep
                pixel[3] = alpha + pixel[3] * keep
    out = bytearray()
    for r, g, b, a in canvas:
        if a <= 0.0:
            out += b"\0\0\0\0"
        else:
            out += bytes(round(min(1.0, c / a) * 255) for c in (r, g, b))
            out.append(round(a * 255))
    return bytes(out)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode_png(size, rgba):
    stride = size * 4
    raw = b"".join(b"\0" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def decode_png(data):
    """(width, height, RGBA bytes) of an 8-bit RGBA, non-interlaced PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError("only 8-bit RGBA without interlacing is read")
    raw, stride, bpp = zlib.decompress(idat), width * 4, 4
    out, previous = bytearray(), bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = previous[i], previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        previous = line
    return width, height, bytes(out)


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    stale = []
    for size in SIZES:
        rgba = render(SVG, size)
        if check:
            try:
                width, height, pixels = decode_png(png_path(size).read_bytes())
            except (OSError, ValueError) as error:
                stale.append(f"{png_path(size).name}: {error}")
                continue
            if (width, height, pixels) != (size, size, rgba):
                stale.append(f"{png_path(size).name}: differs from the SVG drawn at {size}x{size}")
        else:
            png_path(size).write_bytes(encode_png(size, rgba))
    for line in stale:
        print(line, file=sys.stderr)
    if stale:
        print("Run packaging/icons/render_icons.py and commit the PNGs.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
