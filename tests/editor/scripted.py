"""dictate-scripted on the wall clock, as an editor's own tests run it: started with a pipe for
standard input, its lines read as they come, with the time each one arrived."""

import json
import os
import pathlib
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
from scenario_schema import assert_valid_scenario  # noqa: E402

DICTATE_SCRIPTED = os.environ.get("DICTATE_SCRIPTED", "")


def write_scenario(directory, scenario):
    assert_valid_scenario(scenario)
    path = pathlib.Path(directory) / "scenario.json"
    path.write_text(json.dumps(scenario), encoding="utf-8")
    return path


class LiveSession:
    """One `listen` session whose events arrive on a queue, each with its arrival time."""

    def __init__(self, scenario_path, locale="en-US"):
        assert os.access(DICTATE_SCRIPTED, os.X_OK), "set DICTATE_SCRIPTED to dictate-scripted"
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [DICTATE_SCRIPTED, "listen", locale], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env={**os.environ, "DICTATE_SCENARIO": str(scenario_path)})
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.events.put((time.monotonic(), json.loads(line)))
        self.events.put((time.monotonic(), None))

    def next(self, timeout=10):
        """The next event and when it came; None once standard output has ended."""
        return self.events.get(timeout=timeout)

    def until(self, wanted, timeout=10):
        """Every event up to and including the first for which `wanted` is true."""
        seen = []
        while True:
            at, event = self.next(timeout)
            assert event is not None, f"output ended before the event waited for: {seen}"
            seen.append(event)
            if wanted(event):
                return at, seen

    def close_input(self):
        self.process.stdin.close()
        return time.monotonic()

    def rest(self, timeout=10):
        """The remaining events, the time the last came, and the exit status."""
        seen, last = [], None
        while True:
            at, event = self.next(timeout)
            if event is None:
                break
            seen.append(event)
            last = at
        status = self.process.wait(timeout=timeout)
        assert self.process.stderr.read() == b""
        return seen, last, status
