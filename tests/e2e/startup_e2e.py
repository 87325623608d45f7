"""End-to-end runs of the executable's start-up and shutdown."""

import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Game, TempDir, Xvfb, check, run_named_test, script_options  # noqa: E402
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
        check_start_without_content(game, empty, os.path.dirname(EXE))


def test_a_bad_library_is_fatal():
    with Xvfb() as xvfb, TempDir() as work:
        libraries = os.path.join(work, "lib")
        os.mkdir(libraries)
        shutil.copy(options.bad_library, os.path.join(libraries, "libopenal.so.1"))
        game = Game(xvfb, EXE, cwd=work, env={"LD_LIBRARY_PATH": libraries})
        status = game.wait_exit()
        check(status == 255, f"exit status {status}")
        check(game.stderr_lines == ["[Engine] fatal: Could not load OpenAL, bad library!"],
              f"standard error: {game.stderr_lines}")
        check(game.stdout_lines == ["[Engine] info: SDL2 initialized..."],
              f"standard output: {game.stdout_lines}")


def test_packages_are_found_twice_from_the_executables_directory():
    with Xvfb() as xvfb, TempDir() as work:
        exe = os.path.join(work, "runtime")
        shutil.copy(EXE, exe)
        content = os.path.join(work, "content")
        os.makedirs(os.path.join(content, "scenes"))
        with open(os.path.join(content, "bootstrap.lua"), "w") as script:
            script.write("function bootstrap() end\n")
        # The in-game state needs its speech box.
        os.makedirs(os.path.join(content, "ui"))
        shutil.copy(os.path.join(ROOT, "content", "ui", "speechbox.png"),
                    os.path.join(content, "ui", "speechbox.png"))
        build = Game(xvfb, "./runtime", cwd=work, args=["--compile", "content"])
        check(build.wait_exit() == 0, f"content build failed: {build.stderr_lines}")
        game = Game(xvfb, "./runtime", cwd=work)
        try:
            game.wait_for_line("[Engine] info: Content managment initialized...")
            status = close_and_wait(xvfb, game, "Ombrel Example Game")
        finally:
            game.kill()
        check(status == 0, f"exit status {status}, stderr: {game.stderr_lines}")
        check(game.stdout_lines == startup_lines([".", "."], 2) + [
                  "[Runtime] info: Game started...",
                  "[AtlasCollection] info: All atlases were out of space, creating new atlas 0...",
              ],
              "standard output differs:\n" + "\n".join(game.stdout_lines))
        check(game.stderr_lines == [], f"standard error: {game.stderr_lines}")


def test_an_interrupt_ends_the_game():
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
