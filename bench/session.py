"""A running `dictate listen`: its stdout lines with the moment each arrived, and its resource use
once it has ended."""

import json
import shutil
import subprocess
import tempfile
import threading
import time

from processes import peak_rss_kb, reap


class DictateSession:
    def __init__(self, dictate, env, args=("listen", "en-US"), state=None):
        """`state`: the state folder (XDG_STATE_HOME) to remember microphones in; by default a
        fresh one, so that every session hears its microphone as never heard before and the
        figures do not depend on the sessions before it (bench/voices.py measures the memory)."""
        self._state = None
        if state is None:
            state = self._state = tempfile.mkdtemp(prefix="dictate-bench-state-")
        env = dict(env, XDG_STATE_HOME=str(state))
        self.spawned = time.monotonic()
        self.process = subprocess.Popen([str(dictate), *args], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.events = []  # (arrival, event)
        self.stderr = b""
        self.usage = None
        self.peak_rss_kb = None
        self._changed = threading.Condition()
        self._stdout = threading.Thread(target=self._read_stdout, daemon=True)
        self._stdout.start()
        self._stderr = threading.Thread(target=self._read_stderr, daemon=True)
        self._stderr.start()

    def _read_stdout(self):
        for line in self.process.stdout:
            arrived = time.monotonic()
            with self._changed:
                self.events.append((arrived, json.loads(line)))
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def _read_stderr(self):
        self.stderr = self.process.stderr.read()

    def wait_for(self, accept, timeout):
        """The first (arrival, event) for which accept(arrival, event) holds, waiting for it up to
        `timeout` seconds; None when it does not come."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for arrival, event in self.events:
                    if accept(arrival, event):
                        return arrival, event
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self._stdout.is_alive():
                    return None
                self._changed.wait(remaining)

    def wait_for_type(self, kind, timeout, after=0.0):
        return self.wait_for(lambda at, e: e.get("type") == kind and at >= after, timeout)

    def settled_texts(self):
        with self._changed:
            return [e["text"] for _, e in self.events
                    if e.get("type") == "text" and e.get("isSettled")]

    def close_stdin(self):
        """Ends the session the way an editor does; reads the peak memory first, while the
        process still has it."""
        self.peak_rss_kb = peak_rss_kb(self.process.pid)
        self.process.stdin.close()
        return time.monotonic()

    def finish(self, timeout=10):
        """Waits for the process to end (killing it, by its pid, after `timeout`) and collects its
        usage. It is reaped with wait4 only, for the resource figures."""
        self._stdout.join(timeout)
        if self._stdout.is_alive():
            self.process.kill()
        self.usage = reap(self.process, self.spawned)
        self._stdout.join(5)
        self._stderr.join(5)
        self.process.stdout.close()
        self.process.stderr.close()
        if self._state:
            shutil.rmtree(self._state, ignore_errors=True)
        return self.usage
