"""Times the example game from its start to the first frame shown: the real
executable in a private X server, the content packed once with --compile,
the end taken when the speech box's border (drawn from the first frame on)
appears at its place in the window. Several executables are run in turn,
run after run, so that each figure is measured in the same stretch of time.

Usage: python3 bench/first_frame.py --exe build/release/bin/runtime [--exe OTHER] [--runs 7]
       [--xwatch build/debug/tests/e2e/om_xwatch]   (built from tests/e2e/tools/xwatch.c if not given)
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from harness import Game, TestFailure, Xvfb, check, wait_until  # noqa: E402
import make_example_content as content  # noqa: E402

# The window's titles before and after the game's start-up hook.
TITLES = "^(My Game|Ombrel Example Game)$"
# Window pixels are logical units once the window has the game's size.
BORDER_POINT = (65, 450)
TIMEOUT = 120


def build_xwatch(folder):
    path = os.path.join(folder, "xwatch")
    subprocess.run(["cc", "-O2", "-o", path, os.path.join(ROOT, "tests", "e2e", "tools", "xwatch.c"),
                    "-lX11"], check=True)
    return path


def find_window(xvfb, game):
    def search():
        check(game.process.poll() is None, f"the game ended: {game.stderr_lines}")
        found = subprocess.run(["xdotool", "search", "--name", TITLES], env=xvfb.env(),
                               capture_output=True, text=True, timeout=30).stdout.split()
        return found[0] if found else None
    return wait_until(search, TIMEOUT, "the game window")


def first_frame_seconds(exe, work, xwatch):
    """Seconds from starting the executable to the speech box's border showing."""
    with Xvfb() as xvfb:
        started = time.monotonic()
        game = Game(xvfb, exe, cwd=work)
        try:
            window = find_window(xvfb, game)
            r, g, b = content.BOX_EDGE[:3]
            watcher = subprocess.Popen(
                [xwatch, window, str(BORDER_POINT[0]), str(BORDER_POINT[1]), str(r), str(g), str(b),
                 "12", str(TIMEOUT * 1000)],
                env=xvfb.env(), stdout=subprocess.PIPE, text=True)
            # Lines: "ready" after the first sample, then each colour the
            # point takes; xwatch ends on the border's colour.
            colours = []
            shown = None
            for line in watcher.stdout:
                if line.strip() == "ready":
                    continue
                colours.append(line.strip())
                rgb = [int(part) for part in line.split()]
                if all(abs(a - e) <= 12 for a, e in zip(rgb, (r, g, b))):
                    shown = time.monotonic()
            check(watcher.wait() == 0 and shown is not None, "the speech box never showed")
            # Had the first sample already shown the border, the frame came
            # before the watch began and the time would be too long.
            check(len(colours) > 1, "the first frame came before the watch began")
            return shown - started
        finally:
            game.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", action="append", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--xwatch")
    options = parser.parse_args()
    exes = [os.path.abspath(exe) for exe in options.exe]
    with tempfile.TemporaryDirectory(prefix="om_first_frame_") as work:
        xwatch = options.xwatch or build_xwatch(work)
        with Xvfb() as xvfb:
            build = Game(xvfb, exes[0], cwd=work, args=["--compile", os.path.join(ROOT, "content")])
            check(build.wait_exit() == 0, f"content build failed: {build.stderr_lines}")
        times = {exe: [] for exe in exes}
        for run in range(options.runs):
            for exe in exes:
                seconds = first_frame_seconds(exe, work, xwatch)
                times[exe].append(seconds)
                print(f"run {run + 1}: {exe}: {seconds * 1000:.0f} ms", flush=True)
    for exe in exes:
        ms = [t * 1000 for t in times[exe]]
        print(f"{exe}: median {statistics.median(ms):.0f} ms, min {min(ms):.0f}, max {max(ms):.0f}"
              f" ({', '.join(f'{m:.0f}' for m in ms)})")
    if len(exes) > 1:
        first = statistics.median(times[exes[0]])
        for exe in exes[1:]:
            print(f"{exe} / {exes[0]}: {statistics.median(times[exe]) / first:.2f}")


if __name__ == "__main__":
    try:
        main()
    except TestFailure as failure:
        raise SystemExit(f"first_frame: {failure}")
