#!/usr/bin/env python3
"""Writes the example game's pictures into content/: the speech box, the
backgrounds and the CG. PNGs are written with the standard library only
(zlib and struct), so they do not depend on the project's own image code.
The end-to-end test reads these colours back from screenshots; change them
there too. Run it again after changing a picture:

    python3 tools/make_example_content.py
"""

import os
import struct
import zlib

CONTENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content")

WIDTH, HEIGHT = 960, 540

# Solid backgrounds, RGB.
BACKGROUNDS = {
    "dusk": (40, 60, 140),
    "garden": (50, 160, 70),
    "library": (120, 70, 40),
}

# The quadrant background: a flip or mirror swaps its corners.
QUADRANTS = {
    "top_left": (210, 50, 50),
    "top_right": (60, 190, 60),
    "bottom_left": (60, 60, 210),
    "bottom_right": (200, 180, 40),
}

# The CG: sky above the horizon, ground below, a sun on the horizon.
CG_SKY = (240, 140, 40)
CG_GROUND = (70, 20, 80)
CG_SUN = (255, 230, 120)
CG_SUN_RADIUS = 80

# The speech box: a dark, mostly opaque panel with a light border, RGBA.
BOX_WIDTH, BOX_HEIGHT, BOX_BORDER = 832, 160, 3
BOX_PANEL = (16, 18, 30, 210)
BOX_EDGE = (220, 225, 235, 255)


def png(path, width, height, pixel):
    """An 8-bit RGBA PNG whose pixel (x, y) is pixel(x, y), rows top first."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def opaque(rgb):
    return bytes(rgb) + b"\xff"


def quadrant(x, y):
    top, left = y < HEIGHT // 2, x < WIDTH // 2
    name = ("top_" if top else "bottom_") + ("left" if left else "right")
    return opaque(QUADRANTS[name])


def cg(x, y):
    if (x - WIDTH // 2) ** 2 + (y - HEIGHT // 2) ** 2 <= CG_SUN_RADIUS ** 2:
        return opaque(CG_SUN)
    return opaque(CG_SKY if y < HEIGHT // 2 else CG_GROUND)


def speech_box(x, y):
    edge = (x < BOX_BORDER or y < BOX_BORDER or x >= BOX_WIDTH - BOX_BORDER or
            y >= BOX_HEIGHT - BOX_BORDER)
    return bytes(BOX_EDGE if edge else BOX_PANEL)


def main():
    for name, rgb in BACKGROUNDS.items():
        solid = opaque(rgb)
        png(os.path.join(CONTENT, "bg", name + ".png"), WIDTH, HEIGHT, lambda x, y: solid)
    png(os.path.join(CONTENT, "bg", "quadrants.png"), WIDTH, HEIGHT, quadrant)
    png(os.path.join(CONTENT, "cg", "sunrise.png"), WIDTH, HEIGHT, cg)
    png(os.path.join(CONTENT, "ui", "speechbox.png"), BOX_WIDTH, BOX_HEIGHT, speech_box)


if __name__ == "__main__":
    main()
