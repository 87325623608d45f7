"""End-to-end run of the fatal-error screen: the executable started in an
empty directory finds no content and shows the message, read back from a
screenshot of its window."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Game, TempDir, TestFailure, Xvfb, check, run_named_test,  # noqa: E402
                     script_options, wait_until)

options = script_options()
EXE = options.exe

TITLE = "Ombrel Example Game"
# The failure comes from the start-up hook, so the window keeps its start-up
# size; the 960 x 540 game framebuffer is shown in it scaled to fit.
WINDOW_WIDTH, WINDOW_HEIGHT = 640, 480
SCALE = min(WINDOW_WIDTH / 960, WINDOW_HEIGHT / 540)
OFFSET_X = (WINDOW_WIDTH - 960 * SCALE) / 2
OFFSET_Y = (WINDOW_HEIGHT - 540 * SCALE) / 2
# The default font's line height at size 20, in logical units.
LINE_HEIGHT = 29


class Screenshot:
    def __init__(self, xvfb, window):
        result = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                                env=xvfb.env(), capture_output=True, timeout=30)
        if result.returncode != 0:
            raise TestFailure("import failed: " + result.stderr.decode(errors="replace"))
        data = result.stdout
        fields = []
        position = 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            start = position
            while not data[position:position + 1].isspace():
                position += 1
            fields.append(data[start:position])
        check(fields[0] == b"P6" and fields[3] == b"255", f"not an 8-bit PPM: {fields}")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[position + 1:]

    def lit(self, x, y):
        i = (y * self.width + x) * 3
        return max(self.pixels[i:i + 3]) > 40

    def ink(self, left, top, right, bottom):
        """The box around the lit pixels of a region, or None."""
        box = None
        for y in range(max(top, 0), min(bottom, self.height)):
            for x in range(max(left, 0), min(right, self.width)):
                if self.lit(x, y):
                    box = (x, y, x + 1, y + 1) if box is None else (
                        min(box[0], x), min(box[1], y), max(box[2], x + 1), max(box[3], y + 1))
        return box


def window_y(logical_y):
    return round(OFFSET_Y + logical_y * SCALE)


def test_no_content_shows_the_message_centred():
    with Xvfb() as xvfb, TempDir() as empty:
        game = Game(xvfb, EXE, cwd=empty)
        try:
            game.wait_for_line("[Runtime] error: No game content found!", stream="stderr")
            window = xvfb.find_window(TITLE)
            shot = wait_until(lambda: (lambda s: s if s.ink(0, 0, s.width, s.height) else None)(
                Screenshot(xvfb, window)), 60, "text on the error screen")
            check((shot.width, shot.height) == (WINDOW_WIDTH, WINDOW_HEIGHT),
                  f"window is {shot.width} x {shot.height}")

            origin_y = 270 - 1.5 * LINE_HEIGHT
            lines = [("headline", origin_y - 10), ("second line", origin_y + LINE_HEIGHT)]
            centre = OFFSET_X + 480 * SCALE
            widths = []
            for name, top in lines:
                box = shot.ink(0, window_y(top), WINDOW_WIDTH, window_y(top + LINE_HEIGHT) + 1)
                check(box is not None, f"the {name} is missing")
                check(abs((box[0] + box[2]) / 2 - centre) <= 3, f"the {name} is not centred: {box}")
                widths.append(box[2] - box[0])
            check(widths[1] > widths[0] * 1.5, f"line widths {widths}")

            label = shot.ink(0, window_y(0), WINDOW_WIDTH // 2, window_y(8 + LINE_HEIGHT + 8))
            check(label is not None, "the version label is missing")
            check(abs(label[0] - OFFSET_X - 8 * SCALE) <= 2, f"the label starts at {label}")
            check(label[1] >= window_y(8) - 1, f"the label starts at {label}")

            # Nothing else: the letterbox margins, the space between the label
            # and the headline, and everything below the second line are dark.
            check(shot.ink(0, 0, WINDOW_WIDTH, window_y(0)) is None, "ink above the frame")
            check(shot.ink(0, window_y(50), WINDOW_WIDTH, window_y(origin_y - 12)) is None,
                  "ink between the label and the headline")
            check(shot.ink(0, window_y(origin_y + 2 * LINE_HEIGHT + 8), WINDOW_WIDTH,
                           WINDOW_HEIGHT) is None, "ink below the message")

            game.close_window(window, options.xclose)
            status = game.wait_exit()
        finally:
            game.kill()
        check(status == 0, f"exit status {status}, stderr: {game.stderr_lines}")
        check(game.stderr_lines == ["[Runtime] error: No game content found!"],
              f"standard error: {game.stderr_lines}")


if __name__ == "__main__":
    run_named_test(globals(), options.test)
