"""Runs the real executable the way a player does: in its own X server,
with keys pressed and screenshots taken through the X tools. Every wait is
for a condition (a window, a log line, a pixel), bounded by a timeout."""

import argparse
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time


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


class Xvfb:
    """A private X server on a display number it picks itself, so that tests
    can run side by side."""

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
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)

    def env(self, extra=None):
        env = dict(os.environ)
        env.pop("SDL_VIDEODRIVER", None)
        env.update({"DISPLAY": self.display, "SDL_AUDIODRIVER": "dummy",
                    "ALSOFT_DRIVERS": "null", "ALSOFT_LOGLEVEL": "0", "LP_NUM_THREADS": "2"})
        if extra:
            env.update(extra)
        return env

    def run_tool(self, args, check_status=True):
        result = subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=30)
        if check_status and result.returncode != 0:
            raise TestFailure(f"{args[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def find_window(self, title, timeout=60):
        def search():
            result = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], env=self.env(),
                                    capture_output=True, text=True, timeout=30)
            ids = result.stdout.split()
            return ids[0] if ids else None
        return wait_until(search, timeout, f"a window titled '{title}'")


class Game:
    """The executable running in a directory of its own, its output read by
    threads so that neither pipe can fill up."""

    def __init__(self, xvfb, exe, cwd, args=(), env=None):
        self.xvfb = xvfb
        self.process = subprocess.Popen([exe, *args], cwd=cwd, env=xvfb.env(env),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.stdout_lines = []
        self.stderr_lines = []
        self._seen = queue.Queue()
        self._readers = [
            threading.Thread(target=self._read, args=(self.process.stdout, self.stdout_lines), daemon=True),
            threading.Thread(target=self._read, args=(self.process.stderr, self.stderr_lines), daemon=True),
        ]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def wait_for_line(self, text, timeout=60, stream="stdout"):
        lines = self.stdout_lines if stream == "stdout" else self.stderr_lines
        return wait_until(lambda: text in lines or self.process.poll() is not None and text in lines,
                          timeout, f"the line '{text}' on {stream}")

    def wait_exit(self, timeout=60):
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise TestFailure("the game did not exit")
        for reader in self._readers:
            reader.join(timeout=10)
        return status

    def close_window(self, window, xclose):
        self.xvfb.run_tool([xclose, window])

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


def run_tests(tests):
    """Runs each named test function; prints a line per test; exits non-zero on failure."""
    failed = 0
    for name, test in tests:
        started = time.monotonic()
        try:
            test()
            print(f"PASS {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except Exception as error:  # a failing test reports and the others still run
            failed += 1
            print(f"FAIL {name}: {error}", flush=True)
    raise SystemExit(1 if failed else 0)


def script_options():
    """The command line every end-to-end script takes: the programs it runs and one test name."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--xclose", required=True)
    parser.add_argument("--bad-library", required=True)
    parser.add_argument("test")
    return parser.parse_args()


def run_named_test(scope, name):
    """Runs the function test_NAME of a script's globals; prints PASS or FAIL and exits with it."""
    tests = {key[len("test_"):]: value for key, value in scope.items() if key.startswith("test_")}
    if name not in tests:
        raise SystemExit(f"unknown test {name}; known: {', '.join(tests)}")
    try:
        tests[name]()
    except TestFailure as failure:
        print(f"FAIL {name}: {failure}")
        raise SystemExit(1)
    print(f"PASS {name}")
