#!/usr/bin/env python3
"""Writes puppet files from the one committed model tools/puppets/figure.json:
every character is that figure with its own textures. The textures are PNGs
painted here with the standard library only (zlib and struct); the project's
puppet writer packs model and textures into each puppet file (tools/run.sh
builds it as build/release/tools/puppet_writer/om_puppet_writer).

With the writer alone it writes the example game's content/chars/mira.puppet
and theo.puppet; run it again after changing the model or a colour:

    python3 tools/make_example_puppets.py build/release/tools/puppet_writer/om_puppet_writer

A new colouring of the figure, for a game of one's own: --character gives a
name and the clothes, hair and ribbon colours as RRGGBB (repeat it for more
characters), --output the folder the puppet files go to:

    python3 tools/make_example_puppets.py build/release/tools/puppet_writer/om_puppet_writer \
        --output mygame/content/chars --character ada 2060c0 402010 f0f0f0

The end-to-end test reads the colours back from screenshots: the bodies, the
blush clipped to the face, the see-through fringe drawn as one layer, the
shadow multiplied into the clothes and the back hair bent by the head turn.
"""

import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_example_content import png  # noqa: E402

TOOLS = os.path.dirname(os.path.abspath(__file__))
MODEL = os.path.join(TOOLS, "puppets", "figure.json")
OUTPUT = os.path.join(TOOLS, "..", "content", "chars")

SKIN = (244, 206, 176)
EYE = (34, 28, 44)
EYE_LIGHT = (250, 250, 250)
MOUTH = (150, 40, 60)
# Drawn over the face, clipped to it.
BLUSH = (235, 120, 150)
# Multiplied into the clothes under the chin, clipped to the body.
SHADOW = (170, 140, 210)

# Per character, RGB: clothes, hair (the brows darker; also the back hair, the
# see-through fringe and the tuft), ribbon; and where the hair ends on the
# face, from its top.
CHARACTERS = {
    "mira": {"body": (214, 58, 150), "hair": (120, 50, 40), "ribbon": (250, 210, 60),
             "hairline": 0.16},
    "theo": {"body": (40, 170, 200), "hair": (50, 40, 35), "ribbon": (200, 40, 40),
             "hairline": 0.13},
}

# The face is a disc of this radius, in parts of its texture's side.
FACE_RADIUS = 0.485

# Sub-samples per pixel side: shape edges get partial coverage.
SAMPLES = 4


def painted(width, height, shade):
    """A pixel function for png(): shade(u, v) gives an RGB colour or None at
    a point of the unit square (v downward); each pixel is the average of
    its sub-samples, premultiplied by the covered fraction."""
    def pixel(x, y):
        total = [0.0, 0.0, 0.0]
        covered = 0
        for sy in range(SAMPLES):
            for sx in range(SAMPLES):
                u = (x + (sx + 0.5) / SAMPLES) / width
                v = (y + (sy + 0.5) / SAMPLES) / height
                colour = shade(u, v)
                if colour is None:
                    continue
                covered += 1
                for i in range(3):
                    total[i] += colour[i]
        count = SAMPLES * SAMPLES
        # The renderer expects colours premultiplied by alpha.
        return bytes([round(c / count) for c in total] + [round(255 * covered / count)])
    return pixel


def in_ellipse(u, v, cu, cv, ru, rv):
    return ((u - cu) / ru) ** 2 + ((v - cv) / rv) ** 2 <= 1


def body(colours):
    def shade(u, v):
        if not 0.01 <= v <= 0.99:
            return None
        # Rounded shoulders, widening toward the hem.
        half = 0.34 + 0.14 * v
        if v < 0.2:
            half = 0.22 + 0.148 * math.sqrt(1 - ((0.2 - v) / 0.2) ** 2)
        if abs(u - 0.5) > half:
            return None
        if v < 0.18 and abs(u - 0.5) < 0.12 * (1 - v / 0.18):
            return SKIN
        return colours["body"]
    return shade


def face(colours):
    def shade(u, v):
        if not in_ellipse(u, v, 0.5, 0.5, FACE_RADIUS, FACE_RADIUS):
            return None
        if v < colours["hairline"] + 0.04 * math.cos(u * math.pi * 6):
            return colours["hair"]
        return SKIN
    return shade


def ribbon(colours):
    def shade(u, v):
        half = 0.4 - 0.15 * v
        if abs(u - 0.5) > half or not 0.02 <= v <= 0.98:
            return None
        return colours["ribbon"]
    return shade


def eye(_colours):
    def shade(u, v):
        if in_ellipse(u, v, 0.62, 0.35, 0.15, 0.12):
            return EYE_LIGHT
        return EYE if in_ellipse(u, v, 0.5, 0.5, 0.45, 0.45) else None
    return shade


def brow(colours):
    darker = tuple(c // 2 for c in colours["hair"])

    def shade(u, v):
        return darker if in_ellipse(u, v, 0.5, 0.5, 0.46, 0.4) else None
    return shade


def mouth(_colours):
    def shade(u, v):
        return MOUTH if in_ellipse(u, v, 0.5, 0.5, 0.46, 0.4) else None
    return shade


def blush(_colours):
    def shade(u, v):
        return BLUSH if in_ellipse(u, v, 0.5, 0.5, 0.49, 0.47) else None
    return shade


def fringe_lock(colours):
    """A lock of the fringe, wide at the hairline and pointed at its tip."""
    def shade(u, v):
        return colours["hair"] if abs(u - 0.5) <= 0.5 * (1 - 0.6 * v * v) else None
    return shade


def back_hair(colours):
    """The hair behind the head: rounded over the top, straight down the
    sides, rounded at the bottom corners."""
    def shade(u, v):
        x = abs(u - 0.5) / 0.5
        if v < 0.3 * (1 - math.sqrt(max(0.0, 1 - x * x))) or v > 0.98:
            return None
        if v > 0.93 and x > 1 - 0.6 * ((v - 0.93) / 0.05) ** 2:
            return None
        return colours["hair"]
    return shade


def chin_shadow(_colours):
    def shade(u, v):
        return SHADOW if in_ellipse(u, v, 0.5, 0.5, 0.49, 0.46) else None
    return shade


def tuft(colours):
    """A strand standing up from the crown: its root at the bottom, its tip
    curling to one side at the top."""
    def shade(u, v):
        centre = 0.5 + 0.22 * math.sin(math.pi * (1 - v))
        return colours["hair"] if abs(u - centre) <= 0.05 + 0.3 * v else None
    return shade


# Texture slots in the order the model's parts refer to them, with their sizes.
TEXTURES = [("body", 64, 96, body), ("face", 128, 128, face), ("ribbon", 16, 64, ribbon),
            ("eye", 24, 32, eye), ("brow", 32, 8, brow), ("mouth", 48, 16, mouth),
            ("blush", 64, 32, blush), ("fringe", 32, 32, fringe_lock),
            ("back_hair", 64, 64, back_hair), ("chin_shadow", 64, 32, chin_shadow),
            ("tuft", 16, 32, tuft)]


# Where the hair of a new colouring ends on the face, from its top.
NEW_HAIRLINE = 0.15


def colour(text):
    """An RGB triple from RRGGBB (a leading # allowed)."""
    digits = text[1:] if text.startswith("#") else text
    if not re.fullmatch(r"[0-9A-Fa-f]{6}", digits):
        raise argparse.ArgumentTypeError(f"'{text}' is not a colour RRGGBB")
    return tuple(int(digits[i:i + 2], 16) for i in (0, 2, 4))


def character_name(text):
    if not re.fullmatch(r"[A-Za-z0-9_-]+", text):
        raise argparse.ArgumentTypeError(f"'{text}' is not a name of letters, digits, _ and -")
    return text


def options():
    parser = argparse.ArgumentParser(description="Writes puppet files of the example figure.")
    parser.add_argument("writer", help="the puppet writer, om_puppet_writer")
    parser.add_argument("--output", default=OUTPUT, help="the folder for NAME.puppet (content/chars)")
    parser.add_argument("--character", nargs=4, action="append", metavar=("NAME", "BODY", "HAIR", "RIBBON"),
                        help="a colouring: its name, then the clothes, hair and ribbon colours as RRGGBB")
    chosen = parser.parse_args()
    if chosen.character is None:
        chosen.characters = CHARACTERS
        return chosen
    chosen.characters = {}
    for name, body_colour, hair, ribbon_colour in chosen.character:
        try:
            chosen.characters[character_name(name)] = {
                "body": colour(body_colour), "hair": colour(hair), "ribbon": colour(ribbon_colour),
                "hairline": NEW_HAIRLINE}
        except argparse.ArgumentTypeError as problem:
            parser.error(str(problem))
    return chosen


def main():
    chosen = options()
    os.makedirs(chosen.output, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for name, colours in chosen.characters.items():
            arguments = [chosen.writer, "--json", MODEL]
            for texture, width, height, shape in TEXTURES:
                path = os.path.join(scratch, f"{name}_{texture}.png")
                png(path, width, height, painted(width, height, shape(colours)))
                arguments += ["--texture", path]
            output = os.path.join(chosen.output, name + ".puppet")
            subprocess.run(arguments + ["--output", output], check=True)
            print("wrote", os.path.relpath(output))


if __name__ == "__main__":
    main()
