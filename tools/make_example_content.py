#!/usr/bin/env python3
"""Writes the example game's pictures and sounds into content/: the speech
box, the backgrounds, the CG, the music and the sound effects. PNGs are
written with the standard library only (zlib and struct) and the sounds by
sox, so neither depends on the project's own decoders. The end-to-end tests
read these colours back from screenshots and listen for these frequencies in
the mixed audio; change them there too. Run it again after changing a
picture or a sound (needs sox with its FLAC handler):

    python3 tools/make_example_content.py
"""

import os
import struct
import subprocess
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


# The sounds: 16-bit mono FLAC at 22050 Hz, each peaking at -3 dB. Short
# tones of distinct frequencies, so that a test can tell them apart in the mix.
SOUND_RATE = 22050
# The music, a chord looped by the game: every tone makes whole cycles in the
# piece's length, so the loop has no seam. The tests listen for its A (440 Hz).
MUSIC_CHORD = (220, 261.5, 329.5, 440)
MUSIC_SECONDS = 2
MUSIC_FREQUENCY = 440
# A one-shot blip fading out.
CHIME_FREQUENCY = 1200
CHIME_SECONDS = 0.3
# The crickets loop: a chirp, then as long a silence.
CRICKETS_FREQUENCY = 700
CRICKETS_CHIRP_SECONDS = 0.25
CRICKETS_PERIOD_SECONDS = 0.5


def sound(path, *effects):
    """Runs sox on no input (-n) into path, without dither so that the same
    arguments always give the same bytes."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["sox", "-D", "-n", "-r", str(SOUND_RATE), "-c", "1", "-b", "16", path,
                    *map(str, effects)], check=True)


def write_sounds():
    tones = [arg for frequency in MUSIC_CHORD for arg in ("sine", frequency)]
    sound(os.path.join(CONTENT, "music", "dusk.flac"), "synth", MUSIC_SECONDS, *tones,
          "remix", "-", "gain", "-n", -3)
    sound(os.path.join(CONTENT, "sfx", "chime.flac"), "synth", CHIME_SECONDS,
          "sine", CHIME_FREQUENCY, "fade", "q", 0.005, CHIME_SECONDS, CHIME_SECONDS - 0.05,
          "gain", "-n", -3)
    sound(os.path.join(CONTENT, "sfx", "crickets.flac"), "synth", CRICKETS_CHIRP_SECONDS,
          "sine", CRICKETS_FREQUENCY, "fade", "h", 0.01, CRICKETS_CHIRP_SECONDS, 0.01,
          "gain", "-n", -3, "pad", 0, CRICKETS_PERIOD_SECONDS - CRICKETS_CHIRP_SECONDS)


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
    write_sounds()


if __name__ == "__main__":
    main()
