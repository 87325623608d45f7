"""The engine's start-up lines on standard output, the same on every system."""

import os

from harness import check


def startup_lines(scanned_dirs, packages):
    return ([
        "[Engine] info: SDL2 initialized...",
        "[Engine] info: Audio Engine initialized...",
        "[Engine] info: Window initialized...",
        "[Engine] info: Renderer initialized...",
        "[FontLoader] info: Loading [Murecho Medium] from memory with size 1564868",
        "[Engine] info: Font system initialized...",
        "[Engine] info: Texture atlassing initialized...",
        "[Engine] info: Intialized internal state for renderer...",
    ] + [f"[PAK] info: Scanning {d}..." for d in scanned_dirs] + [
        f"[Engine] info: Loaded {packages} content packages...",
        "[Engine] info: Content managment initialized...",
    ])


def check_start_without_content(game, folder, exe_directory):
    """The output of a start in a folder without packages, and no log file."""
    check(game.stdout_lines == startup_lines([".", exe_directory], 0),
          "standard output differs:\n" + "\n".join(game.stdout_lines))
    check(game.stderr_lines == ["[Runtime] error: No game content found!"],
          f"standard error: {game.stderr_lines}")
    check(not os.path.exists(os.path.join(folder, "applog.log")), "the log file was written")
