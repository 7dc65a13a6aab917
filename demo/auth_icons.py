#!/usr/bin/env python3
"""Draws the pictures of the identification buttons (ID card, Mobile-ID, Smart-ID) and puts them
into a bundle as IMG_IDCARD, IMG_MOBID and IMG_SMARTID: 32-bit BMP files with alpha, Base64.

Usage: demo/auth_icons.py [BUNDLE] [--bmp DIR]
  BUNDLE  the bundle to update in place (default: demo/bundle.json beside this script)
  --bmp   also write the three pictures as DIR/idcard.bmp, mobid.bmp, smartid.bmp

The shapes are described below in a 32 x 32 design grid and drawn with 8 x 8 samples per pixel,
so the result is the same on every run. Colours follow the demo bundle: the active blue for the
outlines, the light choice-box blue for fills, the vote green for the Smart-ID shield.
"""
import base64
import json
import math
import os
import struct
import sys

SIZE = 32
SAMPLES = 8

BLUE = (0x1F, 0x5F, 0x9E)
LIGHT = (0xE6, 0xEE, 0xF7)
GREY = (0xA9, 0xB4, 0xC0)
GREEN = (0x2E, 0x7D, 0x4F)
WHITE = (0xFF, 0xFF, 0xFF)


# Shapes: functions of a point (x, y) in the design grid that tell whether it is inside.

def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def ring(x0, y0, x1, y1, r, width):
    outer = rounded_rect(x0, y0, x1, y1, r)
    inner = rounded_rect(x0 + width, y0 + width, x1 - width, y1 - width, max(r - width, 0))
    return lambda x, y: outer(x, y) and not inner(x, y)


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def stroke(points, width):
    pairs = list(zip(points, points[1:]))
    return lambda x, y: any(segment_distance(x, y, *a, *b) <= width / 2 for a, b in pairs)


def polygon(points, grow=0.0):
    """Inside the polygon, or within `grow` of its edges."""
    edges = list(zip(points, points[1:] + points[:1]))

    def inside(x, y):
        crossings = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                crossings = not crossings
        if crossings:
            return True
        return grow > 0 and any(segment_distance(x, y, ax, ay, bx, by) <= grow for (ax, ay), (bx, by) in edges)
    return inside


def person(cx, top, scale, clip):
    """A head and shoulders, the identity mark on the card and on the phone screens."""
    head = ellipse(cx, top + 3 * scale, 3 * scale, 3 * scale)
    shoulders = both(ellipse(cx, top + 11.5 * scale, 5.6 * scale, 4.6 * scale), clip)
    return [(shoulders, BLUE), (head, BLUE)]


def id_card():
    body = rounded_rect(1, 6, 31, 26, 3.2)
    inner = rounded_rect(2.6, 7.6, 29.4, 24.4, 1.8)
    layers = [(body, BLUE), (inner, LIGHT)]
    layers += person(9.6, 9.6, 1.0, inner)
    for y, right in ((11.5, 27), (15.5, 27), (19.5, 23)):
        layers.append((rounded_rect(16, y - 1, right, y + 1, 1), GREY))
    return layers


def phone(left):
    """A phone 14 wide from `left`, with its screen and the person on it."""
    right = left + 14
    screen = rounded_rect(left + 2, 5, right - 2, 25, 0.8)
    layers = [
        (rounded_rect(left, 1, right, 31, 3.2), BLUE),
        (screen, WHITE),
        (rounded_rect(left + 5, 2.4, right - 5, 3.6, 0.6), LIGHT),
        (ellipse(left + 7, 28.1, 1.4, 1.4), LIGHT),
    ]
    layers += person(left + 7, 9.5, 0.72, screen)
    return layers


def mobile_id():
    return phone(9)


def smart_id():
    # The shield stands over the phone's lower right corner, cut out of it by a white edge.
    outline = [(16, 15.2), (23, 13), (30, 15.2), (30, 21.5), (28.6, 25.6), (26, 28.6), (23, 30.6),
               (20, 28.6), (17.4, 25.6), (16, 21.5)]
    return phone(4) + [
        (polygon(outline, 1.5), WHITE),
        (polygon(outline), GREEN),
        (stroke([(19.2, 21.6), (22, 24.6), (26.8, 18.6)], 2.2), WHITE),
    ]


def render(layers):
    """Rows from the top, pixels from the left: (r, g, b, alpha)."""
    scale = 32.0 / SIZE
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    for shape, colour in reversed(layers):
                        if shape(x, y):
                            r, g, b = r + colour[0], g + colour[1], b + colour[2]
                            covered += 1
                            break
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * covered / (SAMPLES * SAMPLES))
                row.append((round(r / covered), round(g / covered), round(b / covered), alpha))
        rows.append(row)
    return rows


def bmp(rows):
    """A 32-bit uncompressed BMP, rows stored bottom to top, pixels blue, green, red, alpha."""
    height, width = len(rows), len(rows[0])
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    header = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


PICTURES = (("IMG_IDCARD", "idcard", id_card), ("IMG_MOBID", "mobid", mobile_id), ("IMG_SMARTID", "smartid", smart_id))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    bundle_path = os.path.join(here, "bundle.json")
    bmp_dir = None
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--bmp" and args:
            bmp_dir = args.pop(0)
        elif arg.startswith("-"):
            print(__doc__.strip().splitlines()[2], file=sys.stderr)
            return 2
        else:
            bundle_path = arg

    images = {}
    for key, name, draw in PICTURES:
        data = bmp(render(draw()))
        images[key] = base64.b64encode(data).decode("ascii")
        if bmp_dir:
            os.makedirs(bmp_dir, exist_ok=True)
            with open(os.path.join(bmp_dir, name + ".bmp"), "wb") as f:
                f.write(data)

    with open(bundle_path, encoding="utf-8") as f:
        bundle = json.load(f)
    # The pictures go where the catalogue lists them: right after the certificate lists.
    data = {k: v for k, v in bundle["RES_DATA"].items() if k not in images}
    keys = list(data)
    at = keys.index("ISSUER_CERTS") + 1 if "ISSUER_CERTS" in keys else len(keys)
    ordered = keys[:at] + list(images) + keys[at:]
    bundle["RES_DATA"] = {k: images[k] if k in images else data[k] for k in ordered}
    with open(bundle_path, "w", encoding="utf-8") as f:
        f.write(json.dumps(bundle, indent=1, ensure_ascii=False) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
