"""Runs the real executable the way a player does: in its own X server,
with keys pressed and screenshots taken through the X tools. Every wait is
for a condition (a window, a log line, a pixel, frames drawn), bounded by a
deadline generous enough for a machine under heavy load."""

import argparse
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time


# The deadline of any one wait, in seconds: a loaded machine (a sanitizer
# build beside a full build on every core) can take this long to start the
# game or to draw a few frames.
DEADLINE = 240


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.05)
    raise TestFailure("timed out waiting for " + what)


class Wine:
    """How the Windows executable runs: through the test build's Wine wrapper,
    in a Wine prefix of the test's own, made from the build's pristine one
    (nothing in its system folder but Wine's own), so that each program finds
    only the DLLs beside it, as on a Windows machine without them. None of it
    on Linux."""

    run = None
    pristine = None

    @classmethod
    def active(cls):
        return cls.run is not None

    @classmethod
    def make_prefix(cls):
        """A prefix of links to the pristine one's files, but for those that
        Wine rewrites in place (the registry), which are copied."""
        system = os.path.join(cls.pristine, "drive_c", "windows", "system32")
        added = {"sdl2.dll", "openal32.dll", "freetype.dll", "lua52.dll"} & {
            name.lower() for name in os.listdir(system)}
        check(not added, f"the pristine Wine prefix holds {sorted(added)}")
        # Beside the pristine one: links cannot cross file systems.
        prefix = tempfile.mkdtemp(prefix="e2e-prefix-", dir=os.path.dirname(cls.pristine))
        os.rmdir(prefix)
        subprocess.run(["cp", "-al", cls.pristine, prefix], check=True, timeout=DEADLINE)
        for name in os.listdir(cls.pristine):
            if name.endswith(".reg"):
                os.remove(os.path.join(prefix, name))
                shutil.copy2(os.path.join(cls.pristine, name), os.path.join(prefix, name))
        return prefix

    @staticmethod
    def end_prefix(prefix, env):
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=DEADLINE)
        subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=DEADLINE)
        shutil.rmtree(prefix, ignore_errors=True)


def on_wine():
    return Wine.active()


def skip_on_wine(reason):
    """Ends a test that cannot hold under Wine, saying why."""
    if on_wine():
        print(f"SKIP: {reason}")
        raise SystemExit(77)


class Xvfb:
    """A private X server on a display number it picks itself, so that tests
    can run side by side. Under Wine, a Wine prefix of its own goes with it."""

    prefix = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x720x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display_pipe:
            number = display_pipe.readline().strip()
        check(number != "", "Xvfb did not start")
        self.display = ":" + number
        if on_wine():
            self.prefix = Wine.make_prefix()
        return self

    def __exit__(self, *exc):
        if self.prefix:
            Wine.end_prefix(self.prefix, self.env())
        self.process.terminate()
        self.process.wait(timeout=DEADLINE)

    def env(self, extra=None):
        env = dict(os.environ)
        env.pop("SDL_VIDEODRIVER", None)
        env.update({"DISPLAY": self.display, "SDL_AUDIODRIVER": "dummy",
                    "ALSOFT_DRIVERS": "null", "ALSOFT_LOGLEVEL": "0", "LP_NUM_THREADS": "2"})
        if self.prefix:
            env.update({"WINEPREFIX": self.prefix, "SDL_VIDEODRIVER": "windows"})
        if extra:
            env.update(extra)
        return env

    def command(self, exe, args=()):
        """The command line that runs a program of the build under test."""
        return [Wine.run, exe, *args] if on_wine() else [exe, *args]

    def install(self, folder, name):
        """Under Wine, a copy of the folder in the prefix's drive C (C:\\NAME),
        as a user would unpack it there; its path on this side."""
        check(self.prefix is not None, "no Wine prefix to install into")
        target = os.path.join(self.prefix, "drive_c", name)
        shutil.copytree(folder, target)
        return target

    def windows_path(self, path):
        """A path of this side as a Windows program sees it."""
        result = subprocess.run(["winepath", "-w", path], env=self.env(), capture_output=True,
                                text=True, timeout=DEADLINE)
        check(result.returncode == 0, f"winepath failed: {result.stderr.strip()}")
        return result.stdout.strip()

    def program_directory(self, exe):
        """The executable's folder as the program names it."""
        return self.windows_path(exe).rsplit("\\", 1)[0] if on_wine() else os.path.dirname(exe)

    def run_tool(self, args, check_status=True):
        result = subprocess.run(args, env=self.env(), capture_output=True, text=True,
                                timeout=DEADLINE)
        if check_status and result.returncode != 0:
            raise TestFailure(f"{args[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def window_size(self, window):
        """The window's width and height as the X server has them."""
        values = dict(line.split("=", 1) for line in self.run_tool(
            ["xdotool", "getwindowgeometry", "--shell", window]).split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def resize_window(self, window, width, height, timeout=DEADLINE):
        """Also moves it to the screen's top-left corner: screenshots show only
        what lies on the screen."""
        self.run_tool(["xdotool", "windowmove", window, "0", "0"])
        self.run_tool(["xdotool", "windowsize", window, str(width), str(height)])
        wait_until(lambda: self.window_size(window) == (width, height), timeout,
                   f"the window to become {width} x {height}")

    def screenshot(self, window):
        """The window's content as the X server shows it."""
        result = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                                env=self.env(), capture_output=True, timeout=DEADLINE)
        if result.returncode != 0:
            raise TestFailure("import failed: " + result.stderr.decode(errors="replace").strip())
        return Screenshot.from_ppm(result.stdout)

    def find_window(self, title, timeout=DEADLINE):
        def search():
            result = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], env=self.env(),
                                    capture_output=True, text=True, timeout=DEADLINE)
            ids = result.stdout.split()
            return ids[0] if ids else None
        return wait_until(search, timeout, f"a window titled '{title}'")


class Screenshot:
    """RGB pixels, rows top first."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_ppm(cls, data):
        # Binary PPM: "P6", width, height, maximum value, one whitespace, pixels.
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        check(fields[0] == b"P6" and fields[3] == b"255", f"not an 8-bit PPM: {fields}")
        width, height = int(fields[1]), int(fields[2])
        rgb = data[at + 1:at + 1 + width * height * 3]
        check(len(rgb) == width * height * 3, "the PPM screenshot is cut short")
        return cls(width, height, rgb)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def colours(self, left, top, right, bottom):
        """The set of colours in the pixels x in [left, right), y in [top, bottom)."""
        found = set()
        left, right = max(left, 0), min(right, self.width)
        for y in range(max(top, 0), min(bottom, self.height)):
            row = self.rgb[(y * self.width + left) * 3:(y * self.width + right) * 3]
            found.update(tuple(row[i:i + 3]) for i in range(0, len(row), 3))
        return found


class Keyboard:
    """Keys pressed in one window the way a player presses them, for a
    program that reads the keyboard's state once per frame: a key is held
    until the window has been drawn a few times (so at least one frame began
    after it went down), and after its release the program is again given
    frames to see it up before anything else is pressed. Frames are counted
    from outside by the xframes tool, so a slow frame only makes the press
    longer."""

    # Drawings to wait for: the first may be a frame that began before the
    # key went down, and a drawing reported at once may be an old one.
    FRAMES_HELD = 3

    def __init__(self, xvfb, window, xframes):
        self.xvfb, self.window, self.xframes = xvfb, window, xframes

    def frames(self, count, timeout=DEADLINE):
        """Waits until the window has been drawn `count` times more; False
        when the window is gone (the program ended)."""
        result = subprocess.run([self.xframes, self.window, str(count), str(int(timeout * 1000))],
                                env=self.xvfb.env(), capture_output=True, text=True,
                                timeout=timeout + DEADLINE)
        if result.returncode == 3:
            return False
        if result.returncode != 0:
            raise TestFailure(f"the window was not drawn {count} times in {timeout} s "
                              f"({result.stderr.strip()})")
        return True

    def hold(self, key):
        """Down until released; returns once the program has seen it down
        (False when the window is gone)."""
        self.xvfb.run_tool(["xdotool", "keydown", key])
        return self.frames(self.FRAMES_HELD)

    def release(self, key):
        """Up; returns once the program has seen it up (False when the
        window is gone)."""
        self.xvfb.run_tool(["xdotool", "keyup", key])
        return self.frames(self.FRAMES_HELD)

    def press(self, key):
        """One press and release, each seen by the program; False when the
        window went away meanwhile."""
        try:
            shown = self.hold(key)
        except BaseException:
            self.xvfb.run_tool(["xdotool", "keyup", key], check_status=False)
            raise
        return self.release(key) and shown


def letterbox_area(window_width, window_height, real_width, real_height):
    """Where the game framebuffer lands in the window: (x, y, width, height),
    scaled by the smaller ratio and centred on the other axis."""
    sx, sy = window_width / real_width, window_height / real_height
    scale = min(sx, sy)
    width, height = real_width * scale, real_height * scale
    x = (window_width - width) / 2 if sy < sx else 0.0
    y = (window_height - height) / 2 if sx < sy else 0.0
    return x, y, width, height


class Game:
    """The executable running in a directory of its own, its output read by
    threads so that neither pipe can fill up."""

    def __init__(self, xvfb, exe, cwd, args=(), env=None):
        self.xvfb = xvfb
        self.process = subprocess.Popen(xvfb.command(exe, args), cwd=cwd, env=xvfb.env(env),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.stdout_lines = []
        self.stderr_lines = []
        # When each line first arrived, by time.monotonic().
        self.arrivals = {}
        self._seen = queue.Queue()
        self._readers = [
            threading.Thread(target=self._read, args=(self.process.stdout, self.stdout_lines), daemon=True),
            threading.Thread(target=self._read, args=(self.process.stderr, self.stderr_lines), daemon=True),
        ]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, lines):
        for line in stream:
            text = line.rstrip("\n")
            self.arrivals.setdefault(text, time.monotonic())
            lines.append(text)

    def wait_for_line(self, text, timeout=DEADLINE, stream="stdout"):
        lines = self.stdout_lines if stream == "stdout" else self.stderr_lines
        return wait_until(lambda: text in lines or self.process.poll() is not None and text in lines,
                          timeout, f"the line '{text}' on {stream}")

    def wait_exit(self, timeout=DEADLINE):
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise TestFailure("the game did not exit")
        for reader in self._readers:
            reader.join(timeout=DEADLINE)
        return status

    def close_window(self, window, xclose):
        self.xvfb.run_tool([xclose, window])

    def close_and_expect_a_clean_exit(self, window, xclose):
        """Closes the window as a player does; the game must end with status 0."""
        self.close_window(window, xclose)
        status = self.wait_exit()
        check(status == 0, f"the game exited with status {status}: {self.stderr_lines[-5:]}")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class TempDir:
    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="om_e2e_")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def script_options():
    """The command line every end-to-end script takes: the programs it runs
    and the one test to run; for the Windows executable, the Wine wrapper
    and the pristine prefix too."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--xclose", required=True)
    parser.add_argument("--xwatch", required=True)
    parser.add_argument("--xframes", required=True)
    parser.add_argument("--bad-library", required=True)
    parser.add_argument("--puppet-writer")
    parser.add_argument("--wine")
    parser.add_argument("--wine-prefix")
    parser.add_argument("test")
    options = parser.parse_args()
    options.exe = os.path.abspath(options.exe)
    if options.wine:
        check(options.wine_prefix, "--wine needs --wine-prefix")
        Wine.run, Wine.pristine = os.path.abspath(options.wine), os.path.abspath(options.wine_prefix)
    return options


def run_named_test(namespace, name):
    """Runs the function test_NAME of the script's namespace; prints PASS or
    FAIL and exits non-zero on failure."""
    tests = {key[len("test_"):]: value for key, value in namespace.items()
             if key.startswith("test_")}
    if name not in tests:
        raise SystemExit(f"unknown test {name}; known: {', '.join(tests)}")
    try:
        tests[name]()
    except TestFailure as failure:
        print(f"FAIL {name}: {failure}")
        raise SystemExit(1)
    print(f"PASS {name}")
