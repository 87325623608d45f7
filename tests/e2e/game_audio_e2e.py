"""End-to-end runs of the example game for its sound. One plays the game while
OpenAL Soft's wave-file backend records the mix in real time, then listens
to the recording step by step: what each stretch holds is compared with the
steps the screen showed, timed from the moment the game opened its audio
device (the recording's first sample). The other plays the game with no
audio device at all. The frequencies come from the script that made the
sounds."""

import math
import operator
import os
import struct
import sys
import time
from array import array

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The play-through helpers; the module reads the same command line as this script.
import game_e2e as game  # noqa: E402
from harness import TempDir, TestFailure, Xvfb, check, run_named_test, wait_until  # noqa: E402

content = game.content
options = game.options

DEVICE_OPENED = "[Engine] info: Audio Engine initialized..."
GAME_STARTED = "[Runtime] info: Game started..."
SILENT_WARNING = ("[AudioEngine] warning: No audio device is open: sound effects and music "
                  "are silent.")

MUSIC = content.MUSIC_FREQUENCY
CHIME = content.CHIME_FREQUENCY
CRICKETS = content.CRICKETS_FREQUENCY

# The recording is measured in windows of 50 ms. A tone counts as present in
# a window at an amplitude of PRESENT or more, as absent below ABSENT. The
# quietest sound, the music's A at half volume, mixes at about 0.06.
WINDOW = 0.05
PRESENT = 0.02
ABSENT = 0.004
# A step's sound is judged only this far inside the stretch between the
# screen showing it and the next key press: the mixer works a little ahead
# of the clock and takes a moment to follow a change.
MARGIN = 0.5
# How much of each step the recording must hold before the player goes on,
# so that a loop has time to repeat.
STEP_SECONDS = 1.5


def read_float_wav(path):
    """The sample rate, the channel count and the interleaved samples of a
    32-bit float WAV. The data chunk's size is not trusted: the writer fills
    it in only when the device is closed, so the data runs to the end of the
    file."""
    with open(path, "rb") as wav:
        data = wav.read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", "the recording is no WAV file")
    at, rate, channels = 12, None, None
    while at + 8 <= len(data):
        kind = data[at:at + 4]
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        body = at + 8
        if kind == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", data[body:body + 8])
            bits = struct.unpack("<H", data[body + 14:body + 16])[0]
            if tag == 0xFFFE:
                tag = struct.unpack("<H", data[body + 24:body + 26])[0]
            check(tag == 3 and bits == 32, f"the recording is not 32-bit float (tag {tag}, {bits} bits)")
        elif kind == b"data":
            check(rate is not None, "the recording has no format chunk before its data")
            frame = 4 * channels
            samples = array("f")
            samples.frombytes(data[body:body + (len(data) - body) // frame * frame])
            return rate, channels, samples, body
        at = body + size + (size & 1)
    raise TestFailure("the recording has no data chunk")


def recorded_seconds(path):
    """How much the recording holds so far; 0 before its header is written."""
    try:
        rate, channels, samples, _ = read_float_wav(path)
    except (OSError, TestFailure, struct.error):
        return 0.0
    return len(samples) / channels / rate


def tone_levels(signal, rate, frequency):
    """The amplitude of the frequency in each window of the signal: one bin
    of a Hann-windowed DFT."""
    size = int(rate * WINDOW)
    hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / (size - 1)) for i in range(size)]
    step = 2 * math.pi * frequency / rate
    cosines = [w * math.cos(step * i) for i, w in enumerate(hann)]
    sines = [w * math.sin(step * i) for i, w in enumerate(hann)]
    scale = 2 / sum(hann)
    levels = []
    for start in range(0, len(signal) - size + 1, size):
        part = signal[start:start + size]
        levels.append(scale * math.hypot(sum(map(operator.mul, part, cosines)),
                                         sum(map(operator.mul, part, sines))))
    return levels


class Recording:
    """The levels of the three sounds' frequencies in the left channel, window
    by window, on the recording's clock (seconds from its first sample)."""

    def __init__(self, path):
        rate, channels, samples, _ = read_float_wav(path)
        left = samples[0::channels]
        self.seconds = len(left) / rate
        self.levels = {f: tone_levels(left, rate, f) for f in (MUSIC, CHIME, CRICKETS)}

    def windows(self, start, end):
        """The windows lying wholly within [start, end]."""
        first = max(0, math.ceil(start / WINDOW))
        last = min(len(self.levels[MUSIC]), math.floor(end / WINDOW))
        return range(first, last)

    def describe(self, frequency, start, end):
        return " ".join(f"{self.levels[frequency][i]:.3f}" for i in self.windows(start, end))

    def expect_throughout(self, frequency, start, end, what):
        windows = self.windows(start, end)
        check(len(windows) > 0, f"nothing recorded of {what} ({start:.2f} s to {end:.2f} s)")
        gaps = [i * WINDOW for i in windows if self.levels[frequency][i] < PRESENT]
        check(not gaps, f"{frequency} Hz missing during {what} at {gaps[:5]} s "
                        f"(levels {self.describe(frequency, start, end)})")

    def expect_silent(self, frequency, start, end, what):
        windows = self.windows(start, end)
        check(len(windows) > 0, f"nothing recorded of {what} ({start:.2f} s to {end:.2f} s)")
        heard = [i * WINDOW for i in windows if self.levels[frequency][i] >= ABSENT]
        check(not heard, f"{frequency} Hz heard during {what} at {heard[:5]} s "
                         f"(levels {self.describe(frequency, start, end)})")

    def onsets(self, frequency, start, end):
        """When the tone comes in (a present window after one that is not)."""
        windows = self.windows(start, end)
        on = [self.levels[frequency][i] >= PRESENT for i in windows]
        return [windows[k] * WINDOW for k in range(1, len(on)) if on[k] and not on[k - 1]]

    def expect_repeating(self, frequency, period, start, end, what):
        onsets = self.onsets(frequency, start, end)
        check(len(onsets) >= 2, f"{frequency} Hz does not repeat during {what}: onsets {onsets} "
                                f"(levels {self.describe(frequency, start, end)})")
        spacing = [b - a for a, b in zip(onsets, onsets[1:])]
        check(all(abs(s - period) <= 2 * WINDOW for s in spacing),
              f"{frequency} Hz repeats every {spacing} s during {what}, not every {period} s")


def play_through(player, linger=lambda seen: None):
    """Plays the game to its end, taking the first answer. Returns, for each
    step, when the key press that led to it began and when the screen first
    showed it (time.monotonic()); linger(seen) runs before leaving a step."""
    steps = {}

    def step(name, reach):
        pressed = time.monotonic()
        reach()
        steps[name] = (pressed, time.monotonic())
        linger(steps[name][1])

    step("first line", lambda: player.wait_screen(
        game.both(game.background_is(game.DUSK), game.line_shown, game.no_speaker),
        "the dusk background and the first line", timeout=game.START_TIMEOUT))
    step("Mira's line", lambda: player.advance(game.speaker_shown, "Mira's name"))
    step("the lanterns sway", lambda: player.advance(game.no_speaker,
                                                    "the thought after Mira's line"))
    step("Theo's line", lambda: player.advance(game.speaker_shown, "Theo's line"))
    step("the question", lambda: (
        player.advance(game.no_speaker, "the question"),
        player.wait_screen(lambda s: game.highlighted_option(s) == 0, "the first option highlighted")))

    def answer():
        player.advance(game.speaker_shown, "the library branch's line")
        player.wait_screen(game.both(game.background_is(game.LIBRARY), game.speaker_shown),
                           "the library branch")
    step("the library", answer)
    step("the night", lambda: player.advance(game.no_speaker, "the thought under the CG"))
    step("the morning", lambda: player.advance(game.speaker_shown, "Mira's morning line"))
    step("the end", lambda: (
        player.advance(game.no_speaker, "the last scene's thought"),
        player.wait_screen(game.both(game.background_is(game.DUSK), game.line_shown),
                           "the last line at dusk")))
    player.press_until_exit()
    return steps


def finish(player):
    status = player.game.wait_exit()
    check(status == 0, f"exit status {status}, stderr: {player.game.stderr_lines}")
    check(player.game.stderr_lines == [], f"standard error: {player.game.stderr_lines}")


def listen_to_the_game(xvfb, work):
    """Plays the game while its mix is recorded; returns the recording, the
    steps and the time the game opened its device."""
    recording = os.path.join(work, "mix.wav")
    config = os.path.join(work, "alsoft.conf")
    with open(config, "w") as out:
        out.write(f"[general]\ndrivers=wave\n[wave]\nfile={recording}\n")
    player = game.Player(xvfb, work, env={"ALSOFT_CONF": config, "ALSOFT_DRIVERS": "wave"})
    try:
        opened = player.game.arrivals[DEVICE_OPENED]

        def linger(seen):
            wait_until(lambda: recorded_seconds(recording) >= seen - opened + STEP_SECONDS,
                       game.STEP_TIMEOUT, "the recording to hold the step")

        steps = play_through(player, linger)
        finish(player)
    finally:
        player.game.kill()
    warnings = [line for line in player.game.stdout_lines if line.startswith("[AudioEngine]")]
    check(warnings == [], f"audio warnings: {warnings}")
    return Recording(recording), steps, player.game.arrivals, opened


def test_the_game_is_heard_step_by_step():
    with Xvfb() as xvfb, TempDir() as work:
        heard, steps, arrivals, opened = listen_to_the_game(xvfb, work)

    def pressed(name):
        return steps[name][0] - opened

    def seen(name):
        return steps[name][1] - opened

    started = arrivals[GAME_STARTED] - opened

    # The music starts with the first scene, before the game has started,
    # and plays without a gap until the last scene clears it.
    music_in = next((i * WINDOW for i, level in enumerate(heard.levels[MUSIC]) if level >= PRESENT),
                    None)
    check(music_in is not None and music_in <= started + MARGIN,
          f"the music comes in at {music_in} s, the game started at {started:.2f} s")
    heard.expect_throughout(MUSIC, music_in + WINDOW, pressed("the end") - MARGIN,
                            "the game up to the last scene")
    heard.expect_silent(MUSIC, seen("the end") + MARGIN, heard.seconds, "the last scene")

    # The chime sounds once, on the step that plays it.
    chimes = heard.onsets(CHIME, 0, heard.seconds)
    check(len(chimes) == 1, f"the chime comes in at {chimes} s")
    check(pressed("the lanterns sway") - MARGIN <= chimes[0] <= seen("the lanterns sway") + MARGIN,
          f"the chime at {chimes[0]:.2f} s, its step from {pressed('the lanterns sway'):.2f} s "
          f"to {seen('the lanterns sway'):.2f} s")

    # The crickets loop from the start, stop with the chime, loop again
    # through the night and are unloaded in the last scene.
    period = content.CRICKETS_PERIOD_SECONDS
    heard.expect_repeating(CRICKETS, period, seen("first line") + MARGIN,
                           pressed("the lanterns sway") - MARGIN, "the first two lines")
    heard.expect_silent(CRICKETS, seen("the lanterns sway") + MARGIN, pressed("the night") - MARGIN,
                        "the steps after stop_sfx")
    heard.expect_repeating(CRICKETS, period, seen("the night") + MARGIN, pressed("the end") - MARGIN,
                           "the night and the morning")
    heard.expect_silent(CRICKETS, seen("the end") + MARGIN, heard.seconds,
                        "the last scene, after unload_sfx")


def test_without_an_audio_device_the_game_plays_silently():
    with Xvfb() as xvfb, TempDir() as work:
        # No backend of that name exists: the default device cannot open.
        player = game.Player(xvfb, work, env={"ALSOFT_DRIVERS": "no-such-driver"})
        try:
            play_through(player)
            finish(player)
        finally:
            player.game.kill()
        check(SILENT_WARNING in player.game.stdout_lines,
              f"no warning about the missing device: {player.game.stdout_lines}")


if __name__ == "__main__":
    run_named_test(globals(), options.test)
