"""End-to-end runs of the example game: content/ packed with --compile, the
executable played with the keyboard, every step read back from the window.
The pictures' and the puppets' colours come from the scripts that made them."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
from harness import (Game, TempDir, TestFailure, Xvfb, check, run_named_test,  # noqa: E402
                     script_options, wait_until)
import make_example_content as content  # noqa: E402
import make_example_puppets as puppets  # noqa: E402

options = script_options()
EXE = options.exe
CONTENT = os.path.join(ROOT, "content")

TITLE = "Ombrel Example Game"
# The window takes the logical size, so window pixels are logical units.
WIDTH, HEIGHT = 960, 540
# The sanitizer build is several times slower: every wait is generous.
START_TIMEOUT = 180
STEP_TIMEOUT = 60
# How long a Space press has to show its effect before it counts as one that
# only completed the line being revealed. The effects waited for show in the
# first frame after the press (a speaker's name coming or going), and a new
# line takes longer than this to be revealed, so a second press can only
# complete it.
PRESS_EFFECT_TIMEOUT = 4

DUSK = content.BACKGROUNDS["dusk"]
GARDEN = content.BACKGROUNDS["garden"]
LIBRARY = content.BACKGROUNDS["library"]
# Clear of the characters on stage.
QUADRANT_POINTS = {"top_left": (60, 60), "top_right": (900, 60),
                   "bottom_left": (60, 330), "bottom_right": (900, 330)}
SKY_POINT = (480, 100)
SUN_POINT = (480, 270)

# A character's puppet stands with its feet below the speech box, centred on
# its stage slot (0 left, 1 centre, 2 right); its body shows above the box.
SLOT_X = {0: 224, 1: 480, 2: 736}
BODY_Y = 365
MIRA = puppets.CHARACTERS["mira"]["body"]
THEO = puppets.CHARACTERS["theo"]["body"]

# The speech box's top-left corner is at (64, 376); lines start at
# (96, 408), questions at (96, 382) with options 29 apart below, indented
# by 64; the speaker's name stands at (80, 380), so its first letter is the
# only text left of 96. A line's baseline lies 29 below its top, and the
# regions below keep to the letters above the baseline, clear of the
# descenders of the line before.
BOX_EDGE_POINT = (65, 450)
BOX_PANEL_POINT = (80, 520)
SPEAKER = (78, 382, 94, 405)
LINE = (96, 410, 896, 437)
OPTION_ROWS = [(160, 423, 896, 440), (160, 452, 896, 469)]


def near(colour, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def is_white(c):
    return min(c) > 200


def is_red(c):
    return c[0] > 170 and c[1] < 90 and c[2] < 90


def is_yellow(c):
    return c[0] > 190 and c[1] > 190 and c[2] < 90


class Player:
    """The game running in its own X server, with the example content packed
    into its working directory."""

    def __init__(self, xvfb, work, env=None):
        self.xvfb = xvfb
        build = Game(xvfb, EXE, cwd=work, args=["--compile", CONTENT])
        check(build.wait_exit() == 0, f"content build failed: {build.stderr_lines}")
        self.game = Game(xvfb, EXE, cwd=work, env=env)
        self.window = xvfb.find_window(TITLE, timeout=START_TIMEOUT)
        self.game.wait_for_line("[Runtime] info: Game started...", timeout=START_TIMEOUT)
        wait_until(lambda: xvfb.window_size(self.window) == (WIDTH, HEIGHT), START_TIMEOUT,
                   "the window to take the game's size")

    def shot(self):
        return self.xvfb.screenshot(self.window)

    def wait_screen(self, predicate, what, timeout=STEP_TIMEOUT):
        return wait_until(lambda: (lambda s: s if predicate(s) else None)(self.shot()),
                          timeout, what)

    def hold(self, key):
        self.xvfb.run_tool(["xdotool", "keydown", key])

    def release(self, key):
        self.xvfb.run_tool(["xdotool", "keyup", key])

    def press(self, key):
        # Held long enough for at least one frame to see it.
        self.xvfb.run_tool(["sh", "-c", f"xdotool keydown {key}; sleep 0.15; xdotool keyup {key}"])

    def advance(self, predicate, what):
        """Space until the screen shows what the next step shows: a press on a
        line still being revealed only completes it."""
        for _ in range(3):
            self.press("space")
            try:
                return self.wait_screen(predicate, what, timeout=PRESS_EFFECT_TIMEOUT)
            except TestFailure:
                continue
        raise TestFailure("Space never brought " + what)

    def advance_watching(self, point, target, predicate, what):
        """advance, watching one pixel from before the first press until it
        reaches the target colour; returns every colour it took on the way."""
        watcher = subprocess.Popen(
            [options.xwatch, self.window, str(point[0]), str(point[1]),
             *(str(c) for c in target), "12", str(STEP_TIMEOUT * 1000)],
            env=self.xvfb.env(), stdout=subprocess.PIPE, text=True)
        try:
            check(watcher.stdout.readline().strip() == "ready", "xwatch did not start")
            self.advance(predicate, what)
            output, _ = watcher.communicate(timeout=STEP_TIMEOUT + 30)
        finally:
            if watcher.poll() is None:
                watcher.kill()
                watcher.wait()
        check(watcher.returncode == 0, f"the pixel at {point} never became {target}")
        return [tuple(int(v) for v in line.split()) for line in output.splitlines()]

    def title(self):
        return self.xvfb.run_tool(["xdotool", "getwindowname", self.window]).strip()

    def press_until_exit(self):
        """On the last line: one press ends its wait, the next the scene's
        yield, and exit then closes the game."""
        for _ in range(4):
            self.press("space")
            try:
                wait_until(lambda: self.game.process.poll() is not None, PRESS_EFFECT_TIMEOUT,
                           "the game to exit")
                return
            except TestFailure:
                continue


def any_pixel(shot, region, match):
    return any(match(c) for c in shot.colours(*region))


def speaker_shown(shot):
    return any_pixel(shot, SPEAKER, is_white)


def line_shown(shot):
    return any_pixel(shot, LINE, is_white)


def background_is(colour, point=SKY_POINT):
    return lambda shot: near(shot.pixel(*point), colour)


def both(*predicates):
    return lambda shot: all(p(shot) for p in predicates)


def stage_is(*slots):
    """The body colour on each slot, left to right: a character's colour, or
    what is behind the stage there."""
    return lambda shot: all(near(shot.pixel(SLOT_X[slot], BODY_Y), colour)
                            for slot, colour in enumerate(slots))


def no_speaker(shot):
    return not speaker_shown(shot)


def highlighted_option(shot):
    """The index of the option row with yellow text, or None."""
    rows = [i for i, row in enumerate(OPTION_ROWS) if any_pixel(shot, row, is_yellow)]
    return rows[0] if len(rows) == 1 else None


def play_to_the_choice(player):
    """From the start to the question with its options shown, checking each
    step on the way."""
    shot = player.wait_screen(both(background_is(DUSK), line_shown, no_speaker),
                              "the dusk background and the first line", timeout=START_TIMEOUT)
    check(near(shot.pixel(*BOX_EDGE_POINT), content.BOX_EDGE[:3]),
          f"speech box border {shot.pixel(*BOX_EDGE_POINT)}")
    check(max(shot.pixel(*BOX_PANEL_POINT)) < 90, f"speech box panel {shot.pixel(*BOX_PANEL_POINT)}")
    check(near(shot.pixel(30, 450), DUSK), "the box covers no more than its place")
    check(stage_is(DUSK, DUSK, DUSK)(shot), "no character is shown before the scene shows them")

    # Mira's line: her name at once, the lanterns in red. Both characters
    # come on stage and slide to their slots, Mira left, Theo right.
    player.advance(speaker_shown, "Mira's name")
    player.wait_screen(stage_is(MIRA, DUSK, THEO), "Mira on the left and Theo on the right")
    shot = player.wait_screen(lambda s: any_pixel(s, LINE, is_red) and line_shown(s),
                              "the red word in Mira's line")
    red_columns = [x for x in range(LINE[0], LINE[2]) if any(
        is_red(shot.pixel(x, y)) for y in range(LINE[1], LINE[3]))]
    check(200 < red_columns[0] and red_columns[-1] < 400,
          f"the red word spans {red_columns[0]}..{red_columns[-1]}")

    # Left Ctrl held hides the box and the text; released, they come back.
    player.hold("Control_L")
    try:
        player.wait_screen(lambda s: near(s.pixel(*BOX_EDGE_POINT), DUSK) and not line_shown(s)
                           and not speaker_shown(s), "the box to hide under Left Ctrl")
    finally:
        player.release("Control_L")
    player.wait_screen(lambda s: near(s.pixel(*BOX_EDGE_POINT), content.BOX_EDGE[:3]) and
                       speaker_shown(s), "the box to come back")

    # The quadrant background cross-fades in: the watched pixel passes
    # through colours between the old and the new background.
    top_left = content.QUADRANTS["top_left"]
    seen = player.advance_watching(QUADRANT_POINTS["top_left"], top_left, no_speaker,
                                   "the thought after Mira's line")
    between = [c for c in seen if not near(c, DUSK) and not near(c, top_left)]
    check(between, f"no colour between the backgrounds: {seen}")
    shot = player.wait_screen(lambda s: all(near(s.pixel(*QUADRANT_POINTS[name]),
                                                 content.QUADRANTS[name])
                                            for name in QUADRANT_POINTS),
                              "the four quadrants in place")
    check(no_speaker(shot), "a thought has no speaker")

    player.advance(speaker_shown, "Theo's line")
    player.advance(no_speaker, "the question")
    player.wait_screen(lambda s: highlighted_option(s) == 0, "the first option highlighted")


def test_the_example_game_plays_through():
    with Xvfb() as xvfb, TempDir() as work:
        player = Player(xvfb, work)
        game = player.game
        try:
            check(player.title() == TITLE, f"title {player.title()!r}")
            play_to_the_choice(player)

            player.press("Down")
            player.wait_screen(lambda s: highlighted_option(s) == 1, "the highlight to move down")

            # The second answer: the garden.
            player.press("space")
            player.wait_screen(both(background_is(GARDEN), speaker_shown), "the garden branch")

            player.wait_screen(stage_is(MIRA, GARDEN, THEO), "the characters in the garden")

            # The CG covers the stage: no character is drawn while it shows.
            player.advance(no_speaker, "the thought under the CG")
            ground = content.CG_GROUND
            player.wait_screen(lambda s: near(s.pixel(*SKY_POINT), content.CG_SKY) and
                               near(s.pixel(*SUN_POINT), content.CG_SUN) and
                               near(s.pixel(100, 300), ground) and
                               stage_is(ground, ground, ground)(s), "the whole CG")

            # popcg fades it out; the scene retitles the window and Mira
            # moves to the centre.
            player.advance(speaker_shown, "Mira's morning line")
            player.wait_screen(both(background_is(GARDEN), stage_is(GARDEN, MIRA, THEO)),
                               "the CG to fade out and Mira at the centre")
            wait_until(lambda: player.title() == TITLE + ": Morning", STEP_TIMEOUT,
                       "the new window title")

            # The last scene, started from inside the branch scene: Theo has
            # left and Mira is gone.
            player.advance(no_speaker, "the last scene's thought")
            player.wait_screen(both(background_is(DUSK), line_shown, stage_is(DUSK, DUSK, DUSK)),
                               "the last line at dusk on an empty stage")

            player.press_until_exit()
            status = game.wait_exit()
        finally:
            game.kill()
        check(status == 0, f"exit status {status}, stderr: {game.stderr_lines}")
        check(game.stderr_lines == [], f"standard error: {game.stderr_lines}")


def test_the_first_answer_takes_the_library_branch():
    with Xvfb() as xvfb, TempDir() as work:
        player = Player(xvfb, work)
        game = player.game
        try:
            play_to_the_choice(player)
            player.press("space")
            player.wait_screen(both(background_is(LIBRARY), speaker_shown), "the library branch")
            game.close_window(player.window, options.xclose)
            status = game.wait_exit()
        finally:
            game.kill()
        check(status == 0, f"exit status {status}, stderr: {game.stderr_lines}")
        check(game.stderr_lines == [], f"standard error: {game.stderr_lines}")


if __name__ == "__main__":
    run_named_test(globals(), options.test)
