"""Fixtures for the end-to-end tests: a private audio server and the real dictate.

`pulse` is a started PulseServer (see pulse_server.py) with a null sink, or for modules that
list "pipewire" in AUDIO_SERVERS also a PipeWireServer (pipewire_server.py); `run_dictate` runs a
command to its end; `start_dictate` starts a long-running one as a DictateProcess, whose stdout
lines are read by a thread and kept with their arrival times.
"""

import json
import os
import pathlib
import subprocess
import sys
import threading
import time

import pytest

from pipewire_server import PipeWireServer
from pulse_server import PulseServer

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "packaging"))
from protocol_lines import assert_protocol_lines  # noqa: E402

DICTATE = os.environ.get("DICTATE", "")
SANITIZER = os.environ.get("DICTATE_SANITIZER", "")


def pytest_configure(config):
    if not DICTATE or not os.access(DICTATE, os.X_OK):
        raise pytest.UsageError("set DICTATE to the path of the built dictate executable")
    config.addinivalue_line("markers", "audio_servers(names): the audio servers of one test, "
                            "instead of its module's AUDIO_SERVERS")
    config.addinivalue_line("markers", "plain_build_only(but=ids): the cases of a test that a "
                            "sanitizer build runs: those named, or none")


def pytest_collection_modifyitems(config, items):
    """A sanitizer build looks for memory and thread errors, which one case of a test reaches as
    well as its siblings do when they differ only in timing, load or audio server: the plain build
    runs every case, a sanitizer build those a test's plain_build_only mark names."""
    take_shard(config, items)
    if not SANITIZER:
        return
    for item in items:
        marked = item.get_closest_marker("plain_build_only")
        if marked is None:
            continue
        case = item.callspec.id if hasattr(item, "callspec") else ""
        if case not in marked.kwargs.get("but", ()):
            item.add_marker(pytest.mark.skip(reason="the plain build runs this case"))


def take_shard(config, items):
    """DICTATE_E2E_SHARD=i/n keeps every n-th case from the i-th (from 0): a file whose cases take
    minutes runs as n entries side by side."""
    shard = os.environ.get("DICTATE_E2E_SHARD", "")
    if not shard:
        return
    kept = shard_of(items, shard)
    config.hook.pytest_deselected(items=[item for item in items if item not in kept])
    items[:] = kept


def shard_of(items, shard):
    """The cases of shard "i/n"; a shard out of its range, which would run some cases twice and
    others never, is refused."""
    index, slash, count = shard.partition("/")
    if not (slash and index.isdigit() and count.isdigit() and int(index) < int(count)):
        raise pytest.UsageError(f"DICTATE_E2E_SHARD={shard!r} is no shard i/n with 0 <= i < n")
    return items[int(index)::int(count)]


# The audio servers a test runs on: its audio_servers mark, or its module's AUDIO_SERVERS, or
# PulseAudio alone.
SERVERS = {"pulseaudio": PulseServer, "pipewire": PipeWireServer}


def pytest_generate_tests(metafunc):
    if "pulse" in metafunc.fixturenames:
        marked = metafunc.definition.get_closest_marker("audio_servers")
        names = marked.args[0] if marked else getattr(metafunc.module, "AUDIO_SERVERS",
                                                      ["pulseaudio"])
        metafunc.parametrize("pulse", names, indirect=True, scope="function")


@pytest.fixture
def pulse(request):
    """A private audio server that speaks the PulseAudio protocol: PulseAudio itself, or
    PipeWire with WirePlumber and pipewire-pulse."""
    server = SERVERS[getattr(request, "param", "pulseaudio")]()
    try:
        yield server
    finally:
        server.stop()


@pytest.fixture
def desk(pulse):
    """A microphone, "desk", as the server's default source; the tests that also need a second
    one define their own."""
    microphone = pulse.add_microphone("desk", "Desk Mic")
    pulse.set_default_source("desk")
    return microphone


@pytest.fixture
def mic(pulse):
    """A virtual microphone, "mic", as the server's default source."""
    microphone = pulse.add_microphone("mic", "Virtual Mic")
    pulse.set_default_source("mic")
    return microphone


def no_server_env(tmp_path):
    """An environment in which no audio server can be reached."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PULSE_", "XDG_"))}
    env.update(HOME=str(tmp_path), XDG_RUNTIME_DIR=str(tmp_path),
               PULSE_SERVER=f"unix:{tmp_path}/nothing-here")
    return env


class Completed:
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    @property
    def lines(self):
        return self.stdout.decode().splitlines()

    @property
    def events(self):
        return [json.loads(line) for line in self.lines]


def run_dictate(args, env, stdin=b"", timeout=20):
    done = subprocess.run([DICTATE, *args], input=stdin, env=env, capture_output=True,
                          timeout=timeout)
    assert_protocol_lines(done.stdout)
    return Completed(done.returncode, done.stdout, done.stderr)


# A loaded model makes the process this big; before it is in, the process holds far less.
LOADED_KIB = 50 * 1024
# Over a window this long, a process that listens to silence uses less than this share of a core.
IDLE_WINDOW = 1.0
IDLE_SHARE = 0.1
TICKS = os.sysconf("SC_CLK_TCK")


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def cpu_seconds(pid):
    """User and system CPU time the process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        # The command name may hold spaces; the fields after it are plain numbers.
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class DictateProcess:
    """A running dictate. Its stdout is read line by line into `events` (each with the
    monotonic time it arrived, under the key "_at"); stderr is collected to check it stays
    empty."""

    def __init__(self, args, env, stdin=subprocess.PIPE):
        self.process = subprocess.Popen([DICTATE, *args], env=env, stdin=stdin,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.events = []
        self.raw_lines = []
        self.stderr = b""
        self._changed = threading.Condition()
        self._reader = threading.Thread(target=self._read_stdout, daemon=True)
        self._reader.start()
        self._stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._stderr_reader.start()

    @property
    def pid(self):
        return self.process.pid

    def _read_stdout(self):
        for line in self.process.stdout:
            at = time.monotonic()
            with self._changed:
                self.raw_lines.append(line)
                event = json.loads(line)
                event["_at"] = at
                self.events.append(event)
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def _read_stderr(self):
        self.stderr = self.process.stderr.read()

    def wait_for_event(self, kind, timeout=10):
        """The first event of this kind, waiting for it; None when it does not come in time."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for event in self.events:
                    if event["type"] == kind:
                        return event
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self._reader.is_alive():
                    return None
                self._changed.wait(remaining)

    def of_kind(self, kind):
        with self._changed:
            return [event for event in self.events if event["type"] == kind]

    def close_stdin(self):
        """Closes stdin and returns the monotonic time at which it was closed."""
        self.process.stdin.close()
        return time.monotonic()

    def wait(self, timeout=10):
        code = self.process.wait(timeout=timeout)
        self._reader.join(timeout=5)
        self._stderr_reader.join(timeout=5)
        return code

    def wait_until_model_loaded(self, timeout=60):
        """Waits until the speech model, which loads after `listening`, is in and the process idles
        over silence; gives whether it did in time. Sound heard while the model loads waits for it,
        and on a busy machine that wait alone leaves the decoder more than a second behind, where
        by design it shows no growing text and may miss the grace period at a stop. Loading keeps
        a core busy (or every share of one the machine gives it), listening to silence takes a
        few hundredths of a second per second in every build."""
        deadline = time.monotonic() + timeout
        before = cpu_seconds(self.pid)
        while time.monotonic() < deadline:
            time.sleep(IDLE_WINDOW)
            now = cpu_seconds(self.pid)
            if resident_kib(self.pid) > LOADED_KIB and now - before < IDLE_WINDOW * IDLE_SHARE:
                return True
            before = now
        return False

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def start_dictate():
    started = []

    def start(args, env, **kwargs):
        process = DictateProcess(args, env, **kwargs)
        started.append(process)
        return process

    yield start
    for process in started:
        process.kill()
    # Every line a test saw must be one the protocol allows, whatever the test itself looked at.
    for process in started:
        process._reader.join(timeout=5)
        assert_protocol_lines(b"".join(process.raw_lines))
