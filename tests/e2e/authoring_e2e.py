"""End-to-end runs of a game made the way docs/authoring.md tells an author
to: a folder of its own with its content, a puppet of a new colouring
written by tools/make_example_puppets.py, packed with --compile and played
from that folder."""

import os
import re
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
from harness import (DEADLINE, Game, TempDir, Xvfb, check, run_named_test,  # noqa: E402
                     script_options, wait_until)
import make_example_content as content  # noqa: E402
import make_example_puppets as puppets  # noqa: E402

options = script_options()
EXE = options.exe

TITLE = "Ombrel Example Game"
GUIDE = os.path.join(ROOT, "docs", "authoring.md")
SKY = (70, 90, 160)
# A body's colour shows at this height on each stage slot (0, 1, 2).
SLOT_X = (224, 480, 736)
BODY_Y = 365


def near(colour, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def first_game():
    """The guide's first game: its scripts by the paths their first lines
    name, and the arguments it gives make_example_puppets.py after the
    writer."""
    with open(GUIDE) as guide:
        text = guide.read()
    section = text.split("## A first game", 1)[1].split("\n## ", 1)[0]
    scripts = {}
    for block in re.findall(r"```lua\n(.*?)```", section, re.S):
        first, _ = block.split("\n", 1)
        check(first.startswith("-- content/"), f"a script block without its path: {first}")
        scripts[first[len("-- "):]] = block
    command = re.search(r"make_example_puppets\.py (\S+) \\\n\s*([^\n]+)", section)
    check(command is not None, "no make_example_puppets.py command in the first game")
    return scripts, shlex.split(command.group(2))


def test_the_guides_first_game_plays_with_a_new_colouring():
    check(options.puppet_writer, "the test needs --puppet-writer")
    scripts, colouring = first_game()
    check(sorted(scripts) == ["content/bootstrap.lua", "content/scenes/intro.lua"], f"scripts: {sorted(scripts)}")
    body = puppets.colour(colouring[colouring.index("--character") + 2])
    slot = int(re.search(r":move\((\d)\)", scripts["content/scenes/intro.lua"]).group(1))
    with Xvfb() as xvfb, TempDir() as game_folder:
        for path, script in scripts.items():
            write(os.path.join(game_folder, path), script)
        folder = os.path.join(game_folder, "content")
        content.png(os.path.join(folder, "ui", "speechbox.png"), 832, 150,
                    lambda x, y: bytes([20, 20, 30, 200]))
        content.png(os.path.join(folder, "bg", "sky.png"), 96, 54, lambda x, y: content.opaque(SKY))
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_example_puppets.py"),
                        options.puppet_writer, *colouring],
                       cwd=game_folder, check=True, timeout=DEADLINE, capture_output=True)

        build = Game(xvfb, EXE, cwd=game_folder, args=["--compile", "content"])
        check(build.wait_exit() == 0, f"the content build failed: {build.stderr_lines}")
        game = Game(xvfb, EXE, cwd=game_folder)
        try:
            window = xvfb.find_window(TITLE)

            def on_stage():
                check(game.process.poll() is None, "the game ended: " + " | ".join(game.stderr_lines[-5:]))
                shot = xvfb.screenshot(window)
                return all(near(shot.pixel(x, BODY_Y), body if i == slot else SKY)
                           for i, x in enumerate(SLOT_X))
            wait_until(on_stage, DEADLINE, f"the new colouring on slot {slot}")
            game.wait_for_line("[Ombrel] info: Loading model chars/ada...")
            errors = [line for line in game.stderr_lines if "] error: " in line]
            check(errors == [], f"errors: {errors}")
            game.close_and_expect_a_clean_exit(window, options.xclose)
        finally:
            game.kill()


if __name__ == "__main__":
    run_named_test(globals(), options.test)
