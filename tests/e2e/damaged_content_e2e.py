"""End-to-end runs of tiny games, each packed with the real --compile, whose
scene uses one damaged or hostile resource made by the fixture generator.
Each case holds when the game stays up (or shows the error screen, where a
failure of that call goes there), its peak memory (VmHWM) stays within a
fixed margin of the same game with a healthy resource in its place, measured
in the same test, and the log names the resource."""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
from harness import (Game, TempDir, Xvfb, check, run_named_test,  # noqa: E402
                     script_options, wait_until)
import make_damaged as damaged  # noqa: E402

options = script_options()
EXE = options.exe

TITLE = "Ombrel Example Game"
# The sanitizer build is several times slower: every wait is generous.
TIMEOUT = 240
# What a damaged resource may cost beyond the healthy one: far below what
# any of them took before (from 1 GiB for the images to 10 GiB for the list).
MARGIN_KIB = 64 * 1024
# The background the scene shows once it is past the resource under test.
READY = (40, 160, 90)
PROBE = (100, 100)

SPEECH_BOX = damaged.png(4, 4, [bytes([255, 255, 255, 200] * 4)] * 4)


def solid_png(width, height, rgb):
    return damaged.png(width, height, [bytes([*rgb, 255] * width)] * height)


def puppet_container(texture):
    """A puppet file whose one texture is the given blob; the texture is
    decoded before the model, so the model can be the empty object."""
    def be32(value):
        return value.to_bytes(4, "big")
    return (b"TRNSRTS\0" + be32(2) + b"{}" + b"TEX_SECT" + be32(1) + be32(len(texture)) + b"\0" + texture)


def fixture(name):
    """The generator's bytes of one damaged fixture."""
    with TempDir() as scratch:
        path = os.path.join(scratch, name)
        damaged.write(name, path)
        with open(path, "rb") as source:
            return source.read()


def example_puppet():
    with open(os.path.join(ROOT, "content", "chars", "mira.puppet"), "rb") as source:
        return source.read()


POWERS = ("local powers = {} local k = 2^29 "
          "for i = 1, 30 do powers[k] = 'p' .. (31 - i) k = k / 2 end")


class Case:
    """One damaged resource: where it goes, the healthy one in its place, the
    script lines that use it, and the log line that must name it."""

    def __init__(self, file, damaged_bytes, healthy_bytes, scene, log=None, stream="stderr",
                 bootstrap="", error_screen=False, healthy_scene=None, ends_scene=False):
        self.file, self.damaged, self.healthy = file, damaged_bytes, healthy_bytes
        self.scene, self.log, self.stream = scene, log, stream
        self.bootstrap, self.error_screen = bootstrap, error_screen
        self.healthy_scene = scene if healthy_scene is None else healthy_scene
        # A failure raised into the script ends the scene at that line.
        self.ends_scene = ends_scene


def image_case(file, name, call, log):
    healthy = lambda: solid_png(64, 36, (90, 90, 90))  # noqa: E731
    return Case(file, lambda: fixture(name), healthy, call, log)


def sound_case(file, name, call, log, stream, ends_scene=False):
    return Case(file, lambda: fixture(name), lambda: fixture("chime.wav"), call, log, stream,
                ends_scene=ends_scene)


CASES = {
    "huge_bmp_background": image_case(
        "bg/subject.bmp", "huge.bmp", 'scene.bg("bg/subject")',
        "[SceneAPI->bg] error: bg/subject: the BMP declares 16384 x 16384 pixels, but holds only 0 bytes"),
    "huge_tga_cg": image_case(
        "cg/subject.tga", "huge.tga", 'scene.cg("cg/subject") scene.popcg()',
        "[SceneAPI->cg] error: cg/subject: the TGA declares 16384 x 16384 pixels, but holds only 0 bytes"),
    "huge_run_length_tga_background": image_case(
        "bg/subject.tga", "huge_rle.tga", 'scene.bg("bg/subject")',
        "[SceneAPI->bg] error: bg/subject: the TGA declares 16384 x 16384 pixels, but holds only 1000 bytes"),
    "zero_height_bmp_background": image_case(
        "bg/subject.bmp", "zero_height.bmp", 'scene.bg("bg/subject")',
        "[SceneAPI->bg] error: bg/subject: the BMP has no pixels: it declares 4 x 0"),
    "pgm_background": image_case(
        "bg/subject.pgm", "grey16.pgm", 'scene.bg("bg/subject")',
        "[SceneAPI->bg] error: bg/subject: PNM (PBM, PGM or PPM) images are not supported"),
    "gif_background": image_case(
        "bg/subject.gif", "anim.gif", 'scene.bg("bg/subject")',
        "[SceneAPI->bg] error: bg/subject: GIF images are not supported"),
    "cut_png_background": image_case(
        "bg/subject.png", "cut_in_data.png", 'scene.bg("bg/subject")',
        "[SceneAPI->bg] error: bg/subject: the PNG data is cut short"),
    "png_cut_after_its_header_as_cg": image_case(
        "cg/subject.png", "cut_after_header.png", 'scene.cg("cg/subject") scene.popcg()',
        "[SceneAPI->cg] error: cg/subject: the PNG declares 64 x 64 pixels, but holds only 0 bytes"),
    "module_as_sound_effect": sound_case(
        "sfx/subject.xm", "long.xm", 'load_sfx("sfx/subject") play_sfx("sfx/subject", false)',
        "[AudioEngine] error: sfx/subject: the xm sound lasts 158720 seconds", "stderr"),
    "long_sound_as_sound_effect": sound_case(
        "sfx/subject.flac", "long.flac", 'load_sfx("sfx/subject") play_sfx("sfx/subject", false)',
        "[AudioEngine] error: sfx/subject: the flac sound lasts 1200 seconds", "stderr"),
    "cut_ogg_as_sound_effect": sound_case(
        "sfx/subject.ogg", "cut.ogg", 'load_sfx("sfx/subject") play_sfx("sfx/subject", false)',
        "[AudioEngine] warning: sfx/subject: the ogg stream does not say how long it is", "stdout"),
    "cut_ogg_as_music": sound_case(
        "music/subject.ogg", "cut.ogg", 'play_bgm("music/subject")',
        "[AudioEngine] warning: music/subject: the ogg stream does not say how long it is", "stdout"),
    # Once it rendered empty frames for ever: the load never returned, and
    # as music the worker spun and closing the game waited for it.
    "module_without_channels_as_sound_effect": sound_case(
        "sfx/subject.xm", "channelless.xm", 'load_sfx("sfx/subject") play_sfx("sfx/subject", false)',
        "[AudioEngine] error: sfx/subject: Cannot decode stream: the xm module has no channels.", "stderr"),
    "module_without_channels_as_music": sound_case(
        "music/subject.xm", "channelless.xm", 'play_bgm("music/subject")',
        "[Scripting] error: scenes/main:2: Cannot decode stream: the xm module has no channels.",
        "stderr", ends_scene=True),
    "choice_with_a_far_border": Case(
        None, None, None, POWERS + ' choice("Which one?", powers)',
        healthy_scene='choice("Which one?", {"p1", "p2"})'),
    "damaged_puppet_as_character_model": Case(
        "chars/subject.puppet", lambda: b"TRNSRTS\0\0\0", example_puppet, "",
        "[Ombrel] info: Loading model chars/subject...", "stdout",
        bootstrap='mira = define("Mira", "chars/subject")', error_screen=True),
    "puppet_with_a_huge_texture": Case(
        "chars/subject.puppet", lambda: puppet_container(fixture("huge.bmp")), example_puppet, "",
        "[Ombrel] info: Loading model chars/subject...", "stdout",
        bootstrap='mira = define("Mira", "chars/subject")', error_screen=True),
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as out:
        out.write(data)


def write_game(folder, case, damaged_resource):
    """The game's content: bootstrap, one scene, the speech box, the ready
    background and the resource under test."""
    write(os.path.join(folder, "bootstrap.lua"),
          f'function bootstrap()\n  {case.bootstrap}\n  start_scene("main")\nend\n')
    scene = case.scene if damaged_resource else case.healthy_scene
    # The ready background first for a scene that waits in its call or ends there.
    first = "choice" in scene or case.ends_scene
    before, after = ('scene.bg("bg/ready")', "") if first else ("", 'scene.bg("bg/ready")')
    write(os.path.join(folder, "scenes", "main.lua"), f'{before}\n{scene}\n{after}\nthink("ready")\n')
    write(os.path.join(folder, "ui", "speechbox.png"), SPEECH_BOX)
    write(os.path.join(folder, "bg", "ready.png"), solid_png(96, 54, READY))
    if case.file is not None:
        write(os.path.join(folder, case.file), (case.damaged if damaged_resource else case.healthy)())


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM in the process status")


def shows_ready(shot):
    return all(abs(a - b) <= 6 for a, b in zip(shot.pixel(*PROBE), READY))


def shows_error_screen(shot):
    """Black where the ready background would be, with lit text on it."""
    if max(shot.pixel(*PROBE)) > 10:
        return False
    return any(max(colour) > 120 for colour in shot.colours(0, 0, shot.width, shot.height))


def pack(xvfb, folder, directory="content"):
    build = Game(xvfb, EXE, cwd=folder, args=["--compile", directory])
    status = build.wait_exit(timeout=TIMEOUT)
    check(status == 0, f"the content build failed: {build.stderr_lines}")


def play(xvfb, folder, expect_error_screen):
    """Runs the game to the point where its scene is past the resource (or
    its error screen shows), then closes it; returns its output and its peak
    memory at that point."""
    game = Game(xvfb, EXE, cwd=folder)
    try:
        window = xvfb.find_window(TITLE, timeout=TIMEOUT)
        wanted = shows_error_screen if expect_error_screen else shows_ready

        def arrived():
            check(game.process.poll() is None, "the game ended early: " + " | ".join(game.stderr_lines[-5:]))
            return wanted(xvfb.screenshot(window))
        wait_until(arrived, TIMEOUT, "the error screen" if expect_error_screen else "the ready background")
        peak = peak_kib(game.process.pid)
        check(game.process.poll() is None, "the game did not stay up")
        game.close_window(window, options.xclose)
        status = game.wait_exit(timeout=TIMEOUT)
        check(status == 0, f"the game exited with status {status}: {game.stderr_lines[-5:]}")
        return game, peak
    finally:
        game.kill()


def run_case(name):
    case = CASES[name]
    with Xvfb() as xvfb, TempDir() as work:
        healthy_folder = os.path.join(work, "healthy")
        damaged_folder = os.path.join(work, "damaged")
        write_game(os.path.join(healthy_folder, "content"), case, damaged_resource=False)
        write_game(os.path.join(damaged_folder, "content"), case, damaged_resource=True)
        pack(xvfb, healthy_folder)
        pack(xvfb, damaged_folder)
        _, healthy_peak = play(xvfb, healthy_folder, expect_error_screen=False)
        game, peak = play(xvfb, damaged_folder, expect_error_screen=case.error_screen)
        check(peak <= healthy_peak + MARGIN_KIB,
              f"peak memory {peak} KiB, the healthy game's {healthy_peak} KiB")
        if case.log is not None:
            lines = game.stdout_lines if case.stream == "stdout" else game.stderr_lines
            check(any(line.startswith(case.log) for line in lines),
                  f"no line starting '{case.log}' on {case.stream}: {lines[-8:]}")
        print(f"{name}: peak {peak} KiB, healthy {healthy_peak} KiB")


def test_stale_package_temporary():
    """A build ended by a signal left its temporary package in plpak; the
    next `--compile .` removes it and does not pack it, and the game plays."""
    case = Case(None, None, None, "")
    with Xvfb() as xvfb, TempDir() as work:
        healthy_folder = os.path.join(work, "healthy")
        game_folder = os.path.join(work, "game")
        write_game(healthy_folder, case, damaged_resource=False)
        write_game(game_folder, case, damaged_resource=False)
        # "." packs into plpak/..pak, so its temporary is named "...pak.TAG.tmp".
        stale = os.path.join(game_folder, "plpak", "...pak.0123456789abcdef.tmp")
        write(stale, bytes(32 << 20))
        pack(xvfb, healthy_folder, ".")
        pack(xvfb, game_folder, ".")
        check(not os.path.exists(stale), "the stale temporary package is still there")
        built = os.path.join(game_folder, "plpak", "..pak")
        check(os.path.getsize(built) < (1 << 20), f"the package is {os.path.getsize(built)} bytes")
        _, healthy_peak = play(xvfb, healthy_folder, expect_error_screen=False)
        _, peak = play(xvfb, game_folder, expect_error_screen=False)
        check(peak <= healthy_peak + MARGIN_KIB, f"peak memory {peak} KiB, the healthy game's {healthy_peak} KiB")


for case_name in CASES:
    globals()["test_" + case_name] = (lambda name: lambda: run_case(name))(case_name)

if __name__ == "__main__":
    shutil.which("sox") or sys.exit("the fixtures need sox")
    run_named_test(globals(), options.test)
