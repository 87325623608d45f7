"""End-to-end runs of the example game: content/ packed with --compile, the
executable played with the keyboard, every step read back from the window.
The pictures' and the puppets' colours come from the scripts that made them."""

import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
from harness import (DEADLINE, Game, Keyboard, TempDir, TestFailure, Xvfb, check,  # noqa: E402
                     on_wine, run_named_test, script_options, wait_until)
import make_example_content as content  # noqa: E402
import make_example_puppets as puppets  # noqa: E402

options = script_options()
EXE = options.exe
CONTENT = os.path.join(ROOT, "content")

TITLE = "Ombrel Example Game"
# The window takes the logical size, so window pixels are logical units.
WIDTH, HEIGHT = 960, 540
# The sanitizer build is several times slower, and a loaded machine slower
# again: every wait is generous.
START_TIMEOUT = DEADLINE
STEP_TIMEOUT = DEADLINE
# How many frames a key press has to show its effect in before it counts as
# one that only completed the line being revealed. The effects waited for
# show in the frame that sees the press or the one after (a speaker's name
# coming or going, a new scene's first line); the press itself already
# waited for frames, so a second press can only complete a line that is
# still being revealed.
PRESS_EFFECT_FRAMES = 5
PRESS_ATTEMPTS = 4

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
MIRA_COLOURS = puppets.CHARACTERS["mira"]
THEO_COLOURS = puppets.CHARACTERS["theo"]
MIRA = MIRA_COLOURS["body"]
THEO = THEO_COLOURS["body"]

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


# The figure's features on stage. A figure unit is UNIT window pixels: the
# character is drawn at scale 0.4 into the game framebuffer, which the window
# shows at half its size. Places are read from the model itself.
UNIT = 0.4 / 2
with open(os.path.join(ROOT, "tools", "puppets", "figure.json")) as model_file:
    FIGURE = json.load(model_file)
SKIN = puppets.SKIN
BLUSH = puppets.BLUSH
SHADOW = puppets.SHADOW


def figure_node(name, node=None):
    node = node or FIGURE["nodes"]
    if node["name"] == name:
        return node
    for child in node.get("children", []):
        found = figure_node(name, child)
        if found:
            return found
    return None


def mesh_box(name):
    """(left, top, right, bottom) of a node's mesh, in figure units."""
    verts = figure_node(name)["mesh"]["verts"]
    return min(verts[0::2]), min(verts[1::2]), max(verts[0::2]), max(verts[1::2])


# The face disc's radius in window pixels, and the rows searched for it.
FACE_RADIUS = puppets.FACE_RADIUS * (mesh_box("Face")[2] - mesh_box("Face")[0]) * UNIT
FACE_ROWS = range(140, 330)


def mixed(top, bottom, opacity):
    """`top` drawn over `bottom` at an opacity."""
    return tuple(opacity * a + (1 - opacity) * b for a, b in zip(top, bottom))


def multiplied(a, b):
    return tuple(x * y / 255 for x, y in zip(a, b))


def is_face(c):
    return near(c, SKIN) or near(c, BLUSH)


class Face:
    """Where one character's face is in a screenshot: its centre, found from
    the widest rows of face colour around the character's slot and the top of
    the hair on it."""

    def __init__(self, shot, slot_x, hair):
        rows = []
        for y in FACE_ROWS:
            xs = [x for x in range(slot_x - 150, slot_x + 150) if is_face(shot.pixel(x, y))]
            if xs:
                rows.append((xs[-1] - xs[0], y, (xs[0] + xs[-1]) / 2))
        check(rows, f"no face near x {slot_x}")
        widest = max(width for width, _, _ in rows)
        plateau = [(y, middle) for width, y, middle in rows if width >= widest - 1]
        self.x = sum(middle for _, middle in plateau) / len(plateau)
        guess = sum(y for y, _ in plateau) / len(plateau)
        # Left of the centre, clear of the tuft: the first hair on the way
        # down is the disc's edge.
        column = round(self.x - 20)
        top = next((y for y in range(round(guess - FACE_RADIUS - 15), round(guess))
                    if near(shot.pixel(column, y), hair)), None)
        check(top is not None, f"no hair above the face at x {column}")
        self.y = top + math.sqrt(FACE_RADIUS ** 2 - 20 ** 2)

    def at(self, x, y):
        """The window pixel of a point in figure units relative to the head."""
        return round(self.x + x * UNIT), round(self.y + y * UNIT)


# The row of the back hair that is measured, in figure units below the head:
# beside the neck, between the bend group's middle and bottom rows.
BEND_ROW = 560


def bend_shift(yaw):
    """How far the back hair's measured row moves sideways, in window pixels,
    at a head yaw of -1, 0 or 1: between the offsets that the bend binding
    gives the group's middle and bottom rows (vertices 2 and 4)."""
    if yaw == 0:
        return 0.0
    group = figure_node("Back Hair Bend")
    binding = next(b for p in FIGURE["param"] if p["name"] == "Head:: Yaw-Pitch"
                   for b in p["bindings"] if b["node"] == group["uuid"])
    offsets = binding["values"][0 if yaw < 0 else 1][0]
    verts = group["mesh"]["verts"]
    (middle_y, middle), (bottom_y, bottom) = (verts[5], offsets[2][0]), (verts[9], offsets[4][0])
    return (middle + (BEND_ROW - middle_y) / (bottom_y - middle_y) * (bottom - middle)) * UNIT


def back_hair_shift(shot, face, hair):
    """The middle of the back hair on the measured row, against the face's
    centre, in window pixels."""
    y = face.at(0, BEND_ROW)[1]
    xs = [x for x in range(round(face.x) - 200, round(face.x) + 200)
          if near(shot.pixel(x, y), hair)]
    check(xs, f"no back hair on row {y}")
    return (xs[0] + xs[-1]) / 2 - face.x


def check_figure(shot, slot_x, colours, what):
    """The masked blush, the see-through fringe drawn as one layer and the
    multiplied shadow of one character."""
    hair = colours["hair"]
    face = Face(shot, slot_x, hair)

    # The blush reaches past the face's edge in the model: the mask clips it
    # to the face, so beyond the face's edge the back hair shows.
    left, top, right, bottom = mesh_box("Blush Left")
    for y_units in (90, 110, 130):
        y = face.at(0, y_units)[1]
        half = math.sqrt(FACE_RADIUS ** 2 - (y - face.y) ** 2)
        reach = face.at(right, 0)[0]
        xs = [x for x in range(round(face.x), reach + 8) if is_face(shot.pixel(x, y))]
        edge = max(xs)
        check(abs(edge - (face.x + half)) <= 2.5,
              f"{what}: the face's colours end at x {edge} on row {y}, its disc at "
              f"{face.x + half:.1f} (the blush alone would reach {reach})")
        check(any(near(shot.pixel(x, y), BLUSH) for x in range(edge - 4, edge + 1)),
              f"{what}: no blush at the face's edge on row {y}")
        outside = [shot.pixel(x, y) for x in range(edge + 3, reach - 1)]
        check(len(outside) >= 5 and not any(is_face(c) for c in outside) and
              all(near(c, hair) for c in outside[:3]),
              f"{what}: beyond the face's edge on row {y}, where the blush would reach: {outside}")

    # Two fringe locks overlap in the middle. Drawn as one layer at the
    # fringe's opacity, the overlap is as see-through as either lock alone.
    opacity = figure_node("Fringe")["opacity"]
    alone = mixed(hair, SKIN, opacity)
    twice = mixed(hair, alone, opacity)
    for x_units in (-70, 0, 70):
        point = face.at(x_units, -276)
        check(near(shot.pixel(*point), alone),
              f"{what}: the fringe at {point} is {shot.pixel(*point)}, as one layer it is "
              f"{tuple(round(c) for c in alone)} (each lock on its own would make the "
              f"overlap {tuple(round(c) for c in twice)})")

    # Under the chin the shadow is multiplied into the clothes.
    expected = multiplied(SHADOW, colours["body"])
    band = [shot.pixel(x, y) for y in range(face.at(0, 455)[1], face.at(0, 485)[1])
            for x in range(round(face.x) - 40, round(face.x) + 40)]
    check(sum(near(c, expected) for c in band) >= 8,
          f"{what}: no shadow colour {tuple(round(c) for c in expected)} under the chin: "
          f"{sorted(set(band))[:12]}")
    check(not any(near(c, SHADOW) for c in band), f"{what}: the shadow is drawn unblended")
    return face


def bent_as(yaw_by_slot):
    """A screen predicate: on each slot, the character with these colours,
    its back hair bent as its head yaw makes it, within two pixels."""
    def predicate(shot):
        try:
            for slot, (colours, yaw) in yaw_by_slot.items():
                face = Face(shot, SLOT_X[slot], colours["hair"])
                if abs(back_hair_shift(shot, face, colours["hair"]) - bend_shift(yaw)) > 2:
                    return False
        except TestFailure:
            return False
        return True
    return predicate


def is_white(c):
    return min(c) > 200


def is_red(c):
    return c[0] > 170 and c[1] < 90 and c[2] < 90


def is_yellow(c):
    return c[0] > 190 and c[1] > 190 and c[2] < 90


class Player:
    """The game running in its own X server, with the example content packed
    into its working directory."""

    def __init__(self, xvfb, work, env=None, exe=EXE):
        self.xvfb = xvfb
        build = Game(xvfb, exe, cwd=work, args=["--compile", CONTENT])
        check(build.wait_exit() == 0, f"content build failed: {build.stderr_lines}")
        self.game = Game(xvfb, exe, cwd=work, env=env)
        self.window = xvfb.find_window(TITLE, timeout=START_TIMEOUT)
        self.keys = Keyboard(xvfb, self.window, options.xframes)
        self.game.wait_for_line("[Runtime] info: Game started...", timeout=START_TIMEOUT)
        wait_until(lambda: xvfb.window_size(self.window) == (WIDTH, HEIGHT), START_TIMEOUT,
                   "the window to take the game's size")

    def shot(self):
        return self.xvfb.screenshot(self.window)

    def wait_screen(self, predicate, what, timeout=STEP_TIMEOUT):
        return wait_until(lambda: (lambda s: s if predicate(s) else None)(self.shot()),
                          timeout, what)

    def hold(self, key):
        self.keys.hold(key)

    def release(self, key):
        self.keys.release(key)

    def press_until(self, key, predicate, what):
        """Presses the key until the screen shows what its effect shows,
        looking after each frame that follows a press."""
        for _ in range(PRESS_ATTEMPTS):
            if not self.keys.press(key):
                raise TestFailure(f"the window went away while {key} was pressed for {what}")
            for _ in range(PRESS_EFFECT_FRAMES):
                shot = self.shot()
                if predicate(shot):
                    return shot
                if not self.keys.frames(1):
                    raise TestFailure(f"the window went away waiting for {what}")
        raise TestFailure(f"{key} never brought {what}")

    def advance(self, predicate, what):
        """Space until the screen shows what the next step shows: a press on a
        line still being revealed only completes it."""
        return self.press_until("space", predicate, what)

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
        for _ in range(PRESS_ATTEMPTS):
            if not self.keys.press("space"):
                return
            for _ in range(PRESS_EFFECT_FRAMES):
                if not self.keys.frames(1):
                    return
        raise TestFailure("Space never ended the game")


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
    # Mira looks right and Theo left: the back hair of each bends away from
    # the turn. Then each face shows its masked blush, its see-through fringe
    # and the shadow multiplied into the clothes.
    shot = player.wait_screen(bent_as({0: (MIRA_COLOURS, 1), 2: (THEO_COLOURS, -1)}),
                              "the back hair bent away from each head turn")
    check_figure(shot, SLOT_X[0], MIRA_COLOURS, "Mira")
    check_figure(shot, SLOT_X[2], THEO_COLOURS, "Theo")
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
        # Under Wine, the folder a user gets, alone in a prefix that has
        # nothing but Wine's own, unpacked to C:\Ombrel and played from there.
        exe = EXE
        if on_wine():
            exe = os.path.join(xvfb.install(os.path.dirname(EXE), "Ombrel"), "runtime.exe")
        player = Player(xvfb, work, exe=exe)
        game = player.game
        try:
            check(player.title() == TITLE, f"title {player.title()!r}")
            play_to_the_choice(player)

            player.press_until("Down", lambda s: highlighted_option(s) == 1,
                               "the highlight to move down")

            # The second answer: the garden.
            player.advance(speaker_shown, "the garden branch's line")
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
            # Mira now looks ahead: her back hair hangs straight again.
            player.wait_screen(bent_as({1: (MIRA_COLOURS, 0), 2: (THEO_COLOURS, -1)}),
                               "Mira's back hair straight and Theo's still bent")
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
            player.advance(speaker_shown, "the library branch's line")
            player.wait_screen(both(background_is(LIBRARY), speaker_shown), "the library branch")
            game.close_window(player.window, options.xclose)
            status = game.wait_exit()
        finally:
            game.kill()
        check(status == 0, f"exit status {status}, stderr: {game.stderr_lines}")
        check(game.stderr_lines == [], f"standard error: {game.stderr_lines}")


if __name__ == "__main__":
    run_named_test(globals(), options.test)
