"""End-to-end runs of the executable's start-up and shutdown."""

import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Game, TempDir, Xvfb, check, on_wine, run_named_test,  # noqa: E402
                     script_options, skip_on_wine)
from startup_lines import check_start_without_content, startup_lines  # noqa: E402

options = script_options()
EXE = options.exe
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def close_and_wait(xvfb, game, title):
    window = xvfb.find_window(title)
    game.close_window(window, options.xclose)
    return game.wait_exit()


def test_startup_in_an_empty_directory():
    with Xvfb() as xvfb, TempDir() as empty:
        game = Game(xvfb, EXE, cwd=empty)
        try:
            game.wait_for_line("[Runtime] error: No game content found!", stream="stderr")
            # The title is set before the content check; then the error screen
            # runs until the window is closed.
            status = close_and_wait(xvfb, game, "Ombrel Example Game")
        finally:
            game.kill()
        check(status == 0, f"exit status {status}, stderr: {game.stderr_lines}")
        check_start_without_content(game, empty, xvfb.program_directory(EXE))


def fatal_start(xvfb, exe, cwd, env, message, stdout):
    game = Game(xvfb, exe, cwd=cwd, env=env)
    status = game.wait_exit()
    check(status == 255, f"{message}: exit status {status}")
    check(game.stderr_lines == [f"[Engine] fatal: {message}"], f"standard error: {game.stderr_lines}")
    check(game.stdout_lines == stdout, f"{message}: standard output: {game.stdout_lines}")


# Under Wine the program's folder holds the DLLs (a copy of the one a user
# gets): each case takes one away or puts a wrong one in its place.
WINDOWS_LIBRARIES = [
    ("SDL2.dll", "SDL2", []),
    ("OpenAL32.dll", "OpenAL", ["[Engine] info: SDL2 initialized..."]),
    ("freetype.dll", "FreeType", startup_lines([], 0)[:4]),
]


def test_a_bad_library_is_fatal():
    if not on_wine():
        with Xvfb() as xvfb, TempDir() as work:
            libraries = os.path.join(work, "lib")
            os.mkdir(libraries)
            shutil.copy(options.bad_library, os.path.join(libraries, "libopenal.so.1"))
            fatal_start(xvfb, EXE, work, {"LD_LIBRARY_PATH": libraries},
                        "Could not load OpenAL, bad library!", ["[Engine] info: SDL2 initialized..."])
        return
    for dll, library, stdout in WINDOWS_LIBRARIES:
        for kind in ("no library found", "bad library"):
            with Xvfb() as xvfb, TempDir() as work:
                folder = os.path.join(work, "game")
                shutil.copytree(os.path.dirname(EXE), folder)
                os.remove(os.path.join(folder, dll))
                if kind == "bad library":
                    shutil.copy(options.bad_library, os.path.join(folder, dll))
                fatal_start(xvfb, os.path.join(folder, "runtime.exe"), work, None,
                            f"Could not load {library}, {kind}!", stdout)


def test_packages_are_found_twice_from_the_executables_directory():
    with Xvfb() as xvfb, TempDir() as work:
        # Under Wine with the DLLs beside it, and the program is given its
        # full path however it was started.
        name = os.path.basename(EXE)
        if on_wine():
            shutil.copytree(os.path.dirname(EXE), work, dirs_exist_ok=True)
        else:
            shutil.copy(EXE, os.path.join(work, name))
        scanned = [".", xvfb.program_directory(os.path.join(work, name)) if on_wine() else "."]
        content = os.path.join(work, "content")
        os.makedirs(os.path.join(content, "scenes"))
        with open(os.path.join(content, "bootstrap.lua"), "w") as script:
            script.write("function bootstrap() end\n")
        # The in-game state needs its speech box.
        os.makedirs(os.path.join(content, "ui"))
        shutil.copy(os.path.join(ROOT, "content", "ui", "speechbox.png"),
                    os.path.join(content, "ui", "speechbox.png"))
        build = Game(xvfb, "./" + name, cwd=work, args=["--compile", "content"])
        check(build.wait_exit() == 0, f"content build failed: {build.stderr_lines}")
        game = Game(xvfb, "./" + name, cwd=work)
        try:
            game.wait_for_line("[Engine] info: Content managment initialized...")
            status = close_and_wait(xvfb, game, "Ombrel Example Game")
        finally:
            game.kill()
        check(status == 0, f"exit status {status}, stderr: {game.stderr_lines}")
        check(game.stdout_lines == startup_lines(scanned, 2) + [
                  "[Runtime] info: Game started...",
                  "[AtlasCollection] info: All atlases were out of space, creating new atlas 0...",
              ],
              "standard output differs:\n" + "\n".join(game.stdout_lines))
        check(game.stderr_lines == [], f"standard error: {game.stderr_lines}")


def test_an_interrupt_ends_the_game():
    skip_on_wine("Wine turns a signal into a console event on whatever thread it lands on, and "
                 "can hang there; the platform's tests end a Windows program with Ctrl+C as the "
                 "console delivers it")
    for sent in (signal.SIGINT, signal.SIGTERM):
        with Xvfb() as xvfb, TempDir() as empty:
            game = Game(xvfb, EXE, cwd=empty)
            try:
                xvfb.find_window("Ombrel Example Game")
                game.process.send_signal(sent)
                status = game.wait_exit()
            finally:
                game.kill()
            check(status == -sent, f"{sent.name} gave exit status {status}")


if __name__ == "__main__":
    run_named_test(globals(), options.test)
