#!/usr/bin/env python3
"""Writes the fuzz targets' own seeds into fuzz/seeds/: content packages built
by the game's content build (`runtime --compile`) from small folders of the
example content, puppet files packed by the project's puppet writer from the
committed fixture models and images, and dialogue inputs made of the example
scenes' lines and markup. The other targets start from committed fixtures
(see fuzz/CMakeLists.txt). Run it again with the programs of a build after
changing a format or the example content:

    python3 fuzz/make_seeds.py build/debug
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FUZZ = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(FUZZ)
SEEDS = os.path.join(FUZZ, "seeds")
CONTENT = os.path.join(ROOT, "content")
PUPPET_FIXTURES = os.path.join(ROOT, "tests", "ombrel", "fixtures")
IMAGE_FIXTURES = os.path.join(ROOT, "tests", "fixtures", "images")


def fresh(folder):
    path = os.path.join(SEEDS, folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def packages(runtime):
    """Folders as a game's content is laid out, each built into one package."""
    out = fresh("pak")
    with tempfile.TemporaryDirectory() as work:
        story = os.path.join(work, "story")
        shutil.copytree(os.path.join(CONTENT, "scenes"), os.path.join(story, "scenes"))
        shutil.copy(os.path.join(CONTENT, "bootstrap.lua"), story)
        nested = os.path.join(work, "nested")
        os.makedirs(os.path.join(nested, "ui", "icons"))
        shutil.copy(os.path.join(IMAGE_FIXTURES, "corners.png"),
                    os.path.join(nested, "ui", "icons", "corner.png"))
        shutil.copy(os.path.join(IMAGE_FIXTURES, "quadrants.jpg"), os.path.join(nested, "bg.jpg"))
        with open(os.path.join(nested, "notes"), "w") as notes:
            notes.write("no extension\n")
        os.makedirs(os.path.join(work, "empty"))
        for name in ("story", "nested", "empty"):
            subprocess.run([runtime, "--compile", name], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
            shutil.copy(os.path.join(work, "plpak", name + ".pak"), out)


# Model, textures in slot order ("" for an empty slot), extension records.
PUPPETS = {
    "mask": ("mask_puppet.json", ["green_1x1.png", "alpha_steps_2x1.png"], {}),
    "render": ("render_puppet.json",
               ["quad_2x2.png", "green_1x1.png", "glow_1x1.png", "bump_1x1.png"], {}),
    "blend": ("blend_puppet.json", ["blend_lower_4x1.png", "blend_upper_4x1.png"], {}),
    "rich": ("rich_puppet.json", ["rgb_5x3.png", "", "rgba_2x2.png"],
             {"com.example.notes": b"hi"}),
}


def puppets(writer):
    out = fresh("puppet")
    subprocess.run([writer, "--example", "--output", os.path.join(out, "example.puppet")],
                   check=True)
    with tempfile.TemporaryDirectory() as work:
        for name, (model, textures, extensions) in PUPPETS.items():
            command = [writer, "--json", os.path.join(PUPPET_FIXTURES, model)]
            for texture in textures:
                if texture:
                    command += ["--texture", os.path.join(PUPPET_FIXTURES, texture)]
                else:
                    command += ["--empty-texture"]
            for index, (record, payload) in enumerate(extensions.items()):
                path = os.path.join(work, "%s-%d" % (name, index))
                with open(path, "wb") as payload_file:
                    payload_file.write(payload)
                command += ["--ext", "%s=%s" % (record, path)]
            command += ["--output", os.path.join(out, name + ".puppet")]
            subprocess.run(command, check=True)


# Control bytes of the dialogue target: bit 0 a question, bits 1-2 the speed,
# bit 3 skip half way, bits 4-5 highlight moves.
LINE, LINE_FAST, LINE_SKIPPED = 0x00, 0x04, 0x08
QUESTION, QUESTION_MOVED = 0x01, 0x21


def dialogue():
    out = fresh("dialogue")
    seeds = []
    for scene in sorted(os.listdir(os.path.join(CONTENT, "scenes"))):
        with open(os.path.join(CONTENT, "scenes", scene), encoding="utf-8") as script:
            text = script.read()
        # Speech is a call of the speaker alone on its line; the API's own
        # functions have snake_case names.
        for speaker, line in re.findall(r'^\s*([a-z]+)\("([^"]*)"\)\s*$', text, re.M):
            seeds.append(bytes([LINE]) + speaker.encode() + b"\0" + line.encode())
        for question, options in re.findall(r'choice\("([^"]*)",\s*\{([^}]*)\}', text):
            seeds.append(bytes([QUESTION]) + question.encode() + b"\0" +
                         b"\0".join(o.encode() for o in re.findall(r'"([^"]*)"', options)))
    sign = "\u00a7"
    seeds += [
        bytes([LINE_FAST]) + b"Mira\0" + ("%sc00FF00FFgreen%sr, %scFF00 cut, %sq odd" %
                                          (sign, sign, sign, sign)).encode(),
        bytes([LINE_SKIPPED]) + b"\0" + ("two\nlines %sw%ss both%sr %sp end%s" %
                                        (sign, sign, sign, sign, sign)).encode(),
        bytes([QUESTION]) + ("Which %scFFFF00FFway%sr?" % (sign, sign)).encode() +
        b"\0Left\0Right\0" + ("%swBack%sw" % (sign, sign)).encode(),
        bytes([QUESTION_MOVED]) + b"\0only\0options",
    ]
    for index, seed in enumerate(seeds):
        with open(os.path.join(out, "%02d" % index), "wb") as seed_file:
            seed_file.write(seed)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py BUILD_DIR")
    build = os.path.abspath(sys.argv[1])
    packages(os.path.join(build, "bin", "runtime"))
    puppets(os.path.join(build, "tools", "puppet_writer", "om_puppet_writer"))
    dialogue()


if __name__ == "__main__":
    main()
