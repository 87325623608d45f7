"""End-to-end runs of what the executable shows in its window."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Game, TempDir, Xvfb, check, letterbox_area, run_named_test,  # noqa: E402
                     script_options, wait_until)

options = script_options()
EXE = options.exe

TITLE = "Ombrel Example Game"
REAL_SIZE = (1920, 1080)
BLACK = (0, 0, 0)


def test_letterbox_margins_on_a_wide_window():
    """Without content the game shows the error screen through the game
    framebuffer. After the window is made wide, the margins left and right of
    the letterboxed picture are black, and the message's text lies inside the
    picture."""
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

            # Until the game has drawn a frame at the new size the window may
            # still show the last one, or nothing where X cleared it.
            def shot_of_a_new_frame():
                shot = xvfb.screenshot(window)
                margins = (shot.colours(0, 0, left, shot.height) |
                           shot.colours(right, 0, shot.width, shot.height))
                picture = shot.colours(left, 0, right, shot.height)
                text = any(min(colour) > 200 for colour in picture)
                return shot if margins == {BLACK} and text else None

            shot = wait_until(shot_of_a_new_frame, 30,
                              "black margins beside a picture with the message's text")
            check((shot.width, shot.height) == (1200, 400),
                  f"screenshot of {shot.width} x {shot.height}")
            game.close_window(window, options.xclose)
            status = game.wait_exit()
        finally:
            game.kill()
        check(status == 0, f"exit status {status}, stderr: {game.stderr_lines}")


if __name__ == "__main__":
    run_named_test(globals(), options.test)
