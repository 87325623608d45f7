"""End-to-end runs of what the executable shows in its window."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Game, TempDir, TestFailure, Xvfb, check, letterbox_area, wait_until  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--exe", required=True)
parser.add_argument("--xclose", required=True)
parser.add_argument("--bad-library", required=True)
parser.add_argument("test")
options = parser.parse_args()
EXE = os.path.abspath(options.exe)

TITLE = "Ombrel Example Game"
REAL_SIZE = (1920, 1080)
BLACK = (0, 0, 0)


def test_letterbox_margins_on_a_wide_window():
    """Without content the game shows the error screen through the game
    framebuffer. After the window is made wide, the margins left and right of
    the letterboxed picture are black, and so is the picture: it is cleared to
    opaque black and nothing else is drawn into it yet."""
    with Xvfb() as xvfb, TempDir() as empty:
        game = Game(xvfb, EXE, cwd=empty)
        try:
            window = xvfb.find_window(TITLE)
            game.wait_for_line("[Runtime] error: No game content found!", stream="stderr")
            xvfb.resize_window(window, 1200, 400)
            x, y, width, height = letterbox_area(1200, 400, *REAL_SIZE)
            check(y == 0 and round(width) == 711 and round(x) == 244, f"area {x, y, width, height}")
            # Pixels whose centres lie left of, right of and inside the picture.
            left, right = round(x), round(x + width)

            def margins(shot):
                return (shot.colours(0, 0, left, shot.height) |
                        shot.colours(right, 0, shot.width, shot.height))

            # Until the game has drawn a frame at the new size the window may
            # still show the last one.
            shot = wait_until(lambda: (lambda s: s if margins(s) == {BLACK} else None)(
                xvfb.screenshot(window)), 30, "black margins left and right of the picture")
            check((shot.width, shot.height) == (1200, 400),
                  f"screenshot of {shot.width} x {shot.height}")
            picture = shot.colours(left, 0, right, shot.height)
            check(picture == {BLACK}, f"the picture shows {sorted(picture)[:8]}")
            game.close_window(window, options.xclose)
            status = game.wait_exit()
        finally:
            game.kill()
        check(status == 0, f"exit status {status}, stderr: {game.stderr_lines}")


TESTS = {name[len("test_"):]: test for name, test in globals().items() if name.startswith("test_")}

if __name__ == "__main__":
    if options.test not in TESTS:
        raise SystemExit(f"unknown test {options.test}; known: {', '.join(TESTS)}")
    try:
        TESTS[options.test]()
    except TestFailure as failure:
        print(f"FAIL {options.test}: {failure}")
        raise SystemExit(1)
    print(f"PASS {options.test}")
