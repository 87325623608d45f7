"""End-to-end runs of a game made the way docs/authoring.md tells an author
to: a folder of its own with its content, a puppet of a new colouring
written by tools/make_example_puppets.py, packed with --compile and played
from that folder."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
from harness import (DEADLINE, Game, TempDir, Xvfb, check, run_named_test,  # noqa: E402
                     script_options, wait_until)
import make_example_content as content  # noqa: E402

options = script_options()
EXE = options.exe

TITLE = "Ombrel Example Game"
SKY = (70, 90, 160)
# The clothes of the new colouring.
BODY = (0x20, 0x60, 0xC0)
# A body's colour shows at this height on each stage slot (0, 1, 2).
SLOT_X = (224, 480, 736)
BODY_Y = 365


def near(colour, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def test_a_new_colouring_takes_the_stage():
    check(options.puppet_writer, "the test needs --puppet-writer")
    with Xvfb() as xvfb, TempDir() as game_folder:
        folder = os.path.join(game_folder, "content")
        write(os.path.join(folder, "bootstrap.lua"),
              'function bootstrap()\n  ada = define("Ada", "chars/ada")\n  start_scene("intro")\nend\n')
        write(os.path.join(folder, "scenes", "intro.lua"),
              'scene.bg("bg/sky")\nada:show()\nada:move(0)\nada:look(2)\nada:expr("happy")\n'
              'ada("Hello.")\n')
        content.png(os.path.join(folder, "ui", "speechbox.png"), 832, 150,
                    lambda x, y: bytes([20, 20, 30, 200]))
        content.png(os.path.join(folder, "bg", "sky.png"), 96, 54, lambda x, y: content.opaque(SKY))
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_example_puppets.py"),
                        options.puppet_writer, "--output", os.path.join("content", "chars"),
                        "--character", "ada", "2060c0", "402010", "f0f0f0"],
                       cwd=game_folder, check=True, timeout=DEADLINE, capture_output=True)

        build = Game(xvfb, EXE, cwd=game_folder, args=["--compile", "content"])
        check(build.wait_exit() == 0, f"the content build failed: {build.stderr_lines}")
        game = Game(xvfb, EXE, cwd=game_folder)
        try:
            window = xvfb.find_window(TITLE)

            def on_stage():
                check(game.process.poll() is None, "the game ended: " + " | ".join(game.stderr_lines[-5:]))
                shot = xvfb.screenshot(window)
                return (near(shot.pixel(SLOT_X[0], BODY_Y), BODY) and
                        all(near(shot.pixel(x, BODY_Y), SKY) for x in SLOT_X[1:]))
            wait_until(on_stage, DEADLINE, "the new colouring on the left slot")
            check(game.wait_for_line("[Ombrel] info: Loading model chars/ada..."), "the model was not loaded")
            errors = [line for line in game.stderr_lines if "] error: " in line]
            check(errors == [], f"errors: {errors}")
            game.close_and_expect_a_clean_exit(window, options.xclose)
        finally:
            game.kill()


if __name__ == "__main__":
    run_named_test(globals(), options.test)
