"""End-to-end runs of the Windows executable under Wine, in the X server
that DISPLAY names (the Windows test run starts one for all its tests): the
start-up lines, and the content build's packages compared byte for byte
with the Linux build's. Nothing here drives X: once its lines are in, the
game is ended from outside. (Ctrl+C is tested in the platform's tests: Wine
turns SIGINT into it on whatever thread the signal lands, and can hang there.)"""

import argparse
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Game, TempDir, check, run_named_test  # noqa: E402
from startup_lines import check_start_without_content, startup_lines  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--exe", required=True)
parser.add_argument("--wine", required=True)
parser.add_argument("--host-exe", default="")
parser.add_argument("test")
options = parser.parse_args()
EXE = os.path.abspath(options.exe)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class WineDisplay:
    """The environment of a program under Wine: the test run's X server and
    SDL's windows video driver."""

    def env(self, extra=None):
        env = dict(os.environ)
        check("DISPLAY" in env, "DISPLAY names no X server")
        env.update({"SDL_VIDEODRIVER": "windows", "SDL_AUDIODRIVER": "dummy", "LP_NUM_THREADS": "2"})
        if extra:
            env.update(extra)
        return env

    def command(self, exe, args=()):
        return [exe, *args]


def windows_game(cwd, exe=EXE, args=()):
    return Game(WineDisplay(), options.wine, cwd=cwd, args=[exe, *args])


def windows_directory(exe):
    """The executable's folder as the program sees it in its command line."""
    result = subprocess.run(["winepath", "-w", exe], env=WineDisplay().env(), capture_output=True,
                            text=True, timeout=60)
    check(result.returncode == 0, f"winepath failed: {result.stderr}")
    return result.stdout.strip().rsplit("\\", 1)[0]


def lines_of_a_running_game(game, last_line, stream="stdout"):
    """Waits for the line (the game then runs frames until its window is
    closed), ends the game and returns its output."""
    try:
        game.wait_for_line(last_line, stream=stream)
        check(game.process.poll() is None, f"the game ended with status {game.process.returncode}")
    finally:
        game.kill()
        game.wait_exit()
    return game.stdout_lines, game.stderr_lines


def test_startup_in_an_empty_directory():
    with TempDir() as empty:
        game = windows_game(empty)
        # The error screen shows until the window closes.
        lines_of_a_running_game(game, "[Runtime] error: No game content found!", "stderr")
        check_start_without_content(game, empty, windows_directory(EXE))


def test_startup_with_packages():
    """Started in its own folder, the executable finds the packages twice.
    (Wine gives the program its full path, however it was started.)"""
    with TempDir() as work:
        exe = os.path.join(work, "runtime.exe")
        shutil.copy(EXE, exe)
        content = os.path.join(work, "content")
        os.makedirs(os.path.join(content, "ui"))
        with open(os.path.join(content, "bootstrap.lua"), "w") as script:
            script.write("function bootstrap() end\n")
        shutil.copy(os.path.join(ROOT, "content", "ui", "speechbox.png"),
                    os.path.join(content, "ui", "speechbox.png"))
        build = windows_game(work, "runtime.exe", ["--compile", "content"])
        check(build.wait_exit() == 0, f"content build failed: {build.stderr_lines}")
        check(len(build.stdout_lines) == 1 and
              build.stdout_lines[0].startswith("Built plpak\\content.pak in "),
              f"content build printed {build.stdout_lines}")
        game = windows_game(work, "runtime.exe")
        lines_of_a_running_game(
            game, "[AtlasCollection] info: All atlases were out of space, creating new atlas 0...")
        check(game.stdout_lines == startup_lines([".", windows_directory(exe)], 2) + [
                  "[Runtime] info: Game started...",
                  "[AtlasCollection] info: All atlases were out of space, creating new atlas 0...",
              ],
              "standard output differs:\n" + "\n".join(game.stdout_lines))
        check(game.stderr_lines == [], f"standard error: {game.stderr_lines}")


# A tree that tells orders apart: capitals before small letters in byte
# order, a name that is a prefix of another, a folder between files,
# non-ASCII names (UTF-8 bytes above every ASCII one), a hidden file, an
# empty file, and two files with one virtual path.
TREE = {
    "bootstrap.lua": b"function bootstrap() end\n",
    "Zebra.txt": b"capital",
    "a.png": b"\x89PNG not really",
    "a.lua": b"same virtual path",
    "a-b.txt": b"dash",
    "ab/c.txt": b"below ab",
    "ab/Deeper/x.bin": bytes(range(256)),
    "abc.txt": b"",
    ".hidden": b"dot",
    "caf\u00e9.txt": b"accent",
    "\u65e5\u672c/\u8a9e.lua": b"kanji",
    "scenes/intro.lua": b"intro",
    "scenes/2nd.lua": b"second",
}


def make_tree(folder):
    for relative, data in TREE.items():
        path = os.path.join(folder, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


def sorted_walk(folder, prefix=""):
    """Depth first, each folder's entries in the byte order of their UTF-8 names."""
    names = sorted(os.listdir(folder), key=lambda name: name.encode())
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            yield from sorted_walk(path, prefix + name + "/")
        else:
            yield prefix + name


def virtual_path(relative):
    *folders, last = relative.split("/")
    dot = last.rfind(".")
    if dot > 0:
        last = last[:dot]
    return "/".join(folders + [last])


def index_paths(package):
    check(package[:8] == b"OWLPAK_0", "not a package")
    (count,) = struct.unpack_from("<I", package, 8)
    at, paths = 12, []
    for _ in range(count):
        _, _, _, length = struct.unpack_from("<BIII", package, at)
        paths.append(package[at + 13:at + 13 + length].decode())
        at += 13 + length
    return paths


# Named on the command line in UTF-8: Windows hands main() its arguments in
# another code page.
TREE_NAME = "tr\u00e9e"


def compile_tree(command, env, separator):
    with TempDir() as work:
        make_tree(os.path.join(work, TREE_NAME))
        result = subprocess.run(command + ["--compile", TREE_NAME], cwd=work, env=env,
                                capture_output=True, timeout=120)
        check(result.returncode == 0, f"{command} failed: {result.stderr!r}")
        printed = result.stdout.decode()
        check(printed.startswith(f"Built plpak{separator}{TREE_NAME}.pak in "),
              f"{command} printed {printed!r}")
        with open(os.path.join(work, "plpak", TREE_NAME + ".pak"), "rb") as package:
            return package.read(), list(sorted_walk(os.path.join(work, TREE_NAME)))


def test_packages_match_the_linux_build():
    if not options.host_exe:
        print("SKIP: no Linux build was given to compare with (OM_HOST_BUILD)")
        raise SystemExit(77)
    windows, walk = compile_tree([options.wine, EXE], WineDisplay().env(), "\\")
    linux, _ = compile_tree([os.path.abspath(options.host_exe)], dict(os.environ), "/")
    check(index_paths(linux) == [virtual_path(relative) for relative in walk],
          f"the Linux build's order: {index_paths(linux)}")
    check(windows == linux, f"the packages differ: Windows {index_paths(windows)}, "
                            f"{len(windows)} bytes; Linux {len(linux)} bytes")


if __name__ == "__main__":
    run_named_test(globals(), options.test)
