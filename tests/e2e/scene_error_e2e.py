"""End-to-end run of a tiny game whose scene fails: packed with the real
--compile, played in its own X server. The failure is logged once, naming
the scene and its line; the screen keeps what the scene showed, the game
goes on answering keys and closes normally."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
from harness import (DEADLINE, Game, Keyboard, TempDir, Xvfb, check,  # noqa: E402
                     run_named_test, script_options, wait_until)
import make_example_content as content  # noqa: E402

options = script_options()
EXE = options.exe

TITLE = "Ombrel Example Game"
# The background the scene shows before it fails.
READY = (40, 160, 90)
PROBE = (100, 100)
FAILURE = "[Scripting] error: scenes/main:2: attempt to call method 'shw' (a nil value)"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def write_game(folder):
    """A character without a puppet, and a scene that misspells one of its
    methods right after showing its background."""
    write(os.path.join(folder, "bootstrap.lua"),
          'function bootstrap()\n  ada = define("Ada", "chars/ada")\n  start_scene("main")\nend\n')
    write(os.path.join(folder, "scenes", "main.lua"),
          'scene.bg("bg/ready")\nada:shw()\nthink("never shown")\n')
    content.png(os.path.join(folder, "ui", "speechbox.png"), 4, 4,
                lambda x, y: bytes([255, 255, 255, 200]))
    content.png(os.path.join(folder, "bg", "ready.png"), 96, 54,
                lambda x, y: content.opaque(READY))


def shows_ready(shot):
    return all(abs(a - b) <= 6 for a, b in zip(shot.pixel(*PROBE), READY))


def test_a_failing_scene_is_logged_and_the_game_goes_on():
    with Xvfb() as xvfb, TempDir() as work:
        write_game(os.path.join(work, "content"))
        build = Game(xvfb, EXE, cwd=work, args=["--compile", "content"])
        check(build.wait_exit() == 0, f"the content build failed: {build.stderr_lines}")
        check(build.stderr_lines == [], f"the content build warned: {build.stderr_lines}")

        game = Game(xvfb, EXE, cwd=work)
        try:
            window = xvfb.find_window(TITLE)
            game.wait_for_line(FAILURE, stream="stderr")

            def ready():
                check(game.process.poll() is None, "the game ended: " + " | ".join(game.stderr_lines[-5:]))
                return shows_ready(xvfb.screenshot(window))
            wait_until(ready, DEADLINE, "the scene's background")

            # Space resumes nothing now: the scene is over, and says so once.
            keyboard = Keyboard(xvfb, window, options.xframes)
            for _ in range(2):
                check(keyboard.press("space"), "the window went away")
            check(keyboard.frames(10), "the window went away")
            check(game.process.poll() is None, "the game did not stay up")
            check(shows_ready(xvfb.screenshot(window)), "the screen changed after the scene failed")
            mentions = [line for line in game.stdout_lines + game.stderr_lines if "scenes/main" in line]
            check(mentions == [FAILURE], f"the scene's failure is not one line: {mentions}")
            errors = [line for line in game.stderr_lines if "] error: " in line]
            check(errors == [FAILURE], f"other errors: {errors}")

            game.close_and_expect_a_clean_exit(window, options.xclose)
        finally:
            game.kill()


if __name__ == "__main__":
    run_named_test(globals(), options.test)
