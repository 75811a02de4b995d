"""A private PulseAudio server for end-to-end tests, and microphones made of pipes.

The server runs in the foreground as a child of the tests, with every file it touches (socket,
home, runtime dir, log) in one short temporary directory, so it works as root on a machine with
no desktop and leaves nothing behind. Clients reach it through `server.env` (PULSE_SERVER points
at its unix socket; anonymous access is allowed).

    server = PulseServer()              # starts it, with a null sink "speakers"
    mic = server.add_microphone("mic1", 'Desk "Mic" é')   # a pipe source, fed with silence
    mic.play(read_wav(path))            # raw 16 kHz s16le mono, at real-time pace
    mic.wait_until_played()
    server.set_default_source("mic1")
    server.source_outputs()             # the record streams, with their properties
    server.remove(mic)                  # unplug: unloads the source's module
    server.pause(); server.resume()     # SIGSTOP / SIGCONT, a hung server
    server.kill()                       # SIGKILL, a server that dies
    server.stop()                       # SIGTERM and clean up; idempotent

A pipe source delivers nothing while no one writes to it and keeps whatever was last written in
its fifo, so each microphone has a feeder thread that writes silence whenever no clip is queued,
20 ms at a time, a little ahead of real time. Descriptions may hold any text except a single
quote or a line break (the module argument syntax has no escape for those).
"""

import collections
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import wave

RATE = 16000
BYTES_PER_SECOND = RATE * 2
CHUNK_SECONDS = 0.02
LEAD_SECONDS = 0.1


def read_wav(path):
    """The frames of a 16 kHz 16-bit mono WAV file, as raw bytes."""
    with wave.open(str(path), "rb") as clip:
        assert clip.getframerate() == RATE
        assert clip.getnchannels() == 1 and clip.getsampwidth() == 2
        return clip.readframes(clip.getnframes())


def silence(seconds):
    return bytes(int(seconds * RATE) * 2)


class PipeMicrophone:
    """A module-pipe-source and the thread that feeds its fifo."""

    def __init__(self, name, description, module, fifo):
        self.name = name
        self.description = description
        self.module = module
        self._clips = collections.deque()
        # What is left of the clips taken from the queue; a bytearray gives up its front without
        # copying the rest, so a long clip costs no more a chunk than a short one.
        self._pending = bytearray()
        self._played = threading.Event()
        self._played.set()
        self._stopping = threading.Event()
        self._lock = threading.Lock()
        # The source holds the fifo open for reading, so this open succeeds. Writes do not block:
        # a suspended source stops reading, and a feeder stuck in a write would not see `close`.
        self._fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        self._thread = threading.Thread(target=self._feed, name=f"feed-{name}", daemon=True)
        self._thread.start()

    def play(self, pcm):
        """Queues raw 16 kHz s16le mono audio; it is heard after what is queued already."""
        with self._lock:
            self._played.clear()
            self._clips.append(bytes(pcm))

    def wait_until_played(self, timeout=60):
        """Waits until every queued clip has been written (about LEAD_SECONDS before it is heard)."""
        return self._played.wait(timeout)

    def close(self):
        self._stopping.set()
        self._thread.join(timeout=5)

    def _next_chunk(self, size):
        with self._lock:
            while len(self._pending) < size and self._clips:
                self._pending += self._clips.popleft()
            if not self._pending:
                self._played.set()
                return bytes(size)
            chunk = bytes(self._pending[:size])
            del self._pending[:size]
            if len(chunk) < size:
                chunk += bytes(size - len(chunk))
            return chunk

    def _write(self, chunk):
        """Writes the chunk whole (it is smaller than a pipe's atomic write), waiting while the
        fifo is full; False when the microphone is closed meanwhile."""
        while not self._stopping.is_set():
            try:
                os.write(self._fd, chunk)
                return True
            except BlockingIOError:
                time.sleep(CHUNK_SECONDS / 2)
        return False

    def _feed(self):
        chunk_bytes = int(CHUNK_SECONDS * RATE) * 2
        started = time.monotonic()
        written = 0
        try:
            while not self._stopping.is_set():
                due = (time.monotonic() - started + LEAD_SECONDS) * BYTES_PER_SECOND
                while written < due and self._write(self._next_chunk(chunk_bytes)):
                    written += chunk_bytes
                time.sleep(CHUNK_SECONDS / 2)
        except OSError:
            pass  # the source went away (unloaded, or the server died)
        finally:
            self._played.set()
            os.close(self._fd)


class PulseServer:
    """A PulseAudio server of its own, started at construction."""

    def __init__(self, null_sink="speakers", null_sink_description="Speakers"):
        self.directory = tempfile.mkdtemp(prefix="pa-")
        self.socket = os.path.join(self.directory, "native")
        self.log = os.path.join(self.directory, "server.log")
        self.microphones = []
        home = os.path.join(self.directory, "home")
        runtime = os.path.join(self.directory, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        config = os.path.join(self.directory, "server.pa")
        with open(config, "w") as f:
            f.write(f"load-module module-native-protocol-unix socket={self.socket} auth-anonymous=1\n")
            if null_sink:
                f.write(
                    f"load-module module-null-sink sink_name={null_sink} "
                    f"sink_properties=device.description={null_sink_description}\n"
                )
        base = {k: v for k, v in os.environ.items() if not k.startswith(("PULSE_", "XDG_"))}
        base.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.env = dict(base, PULSE_SERVER=f"unix:{self.socket}")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--system=no", f"--log-target=newfile:{self.log}"],
            env=base, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, cwd=self.directory,
        )
        self._wait_until_ready()

    def _wait_until_ready(self, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"pulseaudio exited early:\n{self.server_log()}")
            if os.path.exists(self.socket):
                done = subprocess.run(["pactl", "info"], env=self.env, capture_output=True)
                if done.returncode == 0:
                    return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("pulseaudio did not become ready")

    def server_log(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def pactl(self, *args, check=True):
        done = subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True,
                              timeout=10)
        if check and done.returncode != 0:
            raise RuntimeError(f"pactl {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def add_microphone(self, name, description):
        """Adds a 16 kHz mono pipe source and starts feeding it silence."""
        assert "'" not in description and "\n" not in description
        fifo = os.path.join(self.directory, f"{name}.fifo")
        # Two levels of quoting: the property list inside single quotes, the module argument
        # inside double quotes with backslash escapes.
        properties = f"device.description='{description}'"
        quoted = properties.replace("\\", "\\\\").replace('"', '\\"')
        module = int(self.pactl(
            "load-module", "module-pipe-source", f"source_name={name}", f"file={fifo}",
            "format=s16le", f"rate={RATE}", "channels=1", f'source_properties="{quoted}"',
        ).strip())
        microphone = PipeMicrophone(name, description, module, fifo)
        self.microphones.append(microphone)
        return microphone

    def remove(self, microphone):
        """Unplugs a microphone: unloads its module."""
        self.pactl("unload-module", str(microphone.module))
        microphone.close()
        self.microphones.remove(microphone)

    def set_default_source(self, name):
        self.pactl("set-default-source", name)
        if not self.wait_for_default_source(name):
            raise RuntimeError(f"the default source did not become {name}:\n{self.server_log()}")

    def wait_for_default_source(self, name, timeout=15):
        """A session manager (WirePlumber) settles the default source after pactl returns: a
        test that starts the tool before then meets the server's placeholder name instead.
        Gives whether it settled on `name` in time."""
        deadline = time.monotonic() + timeout
        while self.default_source() != name:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def pactl_json(self, *args):
        """What pactl reports, read from its JSON form: its text form is translated into the
        user's language, the JSON keys never are."""
        return json.loads(self.pactl("--format=json", *args))

    def default_source(self):
        return self.pactl_json("info").get("default_source_name")

    def sources(self):
        """(index, name) of every source, monitors included, in the server's order."""
        return [(source["index"], source["name"])
                for source in self.pactl_json("list", "short", "sources")]

    def source_outputs(self):
        """The record streams: dicts with 'index', 'source', 'sample_spec', 'channel_map' and
        'properties' (a dict of the stream's property list)."""
        return [{"index": output["index"], "source": output["source"],
                 "sample_spec": output["sample_specification"],
                 "channel_map": output["channel_map"],
                 "properties": output.get("properties", {})}
                for output in self.pactl_json("list", "source-outputs")]

    def wait_for(self, predicate, timeout=5, interval=0.05):
        """Polls `predicate` until it is true or `timeout` passes; returns its last value."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value or time.monotonic() >= deadline:
                return value
            time.sleep(interval)

    def pause(self):
        self.process.send_signal(signal.SIGSTOP)

    def resume(self):
        self.process.send_signal(signal.SIGCONT)

    def kill(self):
        """The server dies at once, by its own pid."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.kill()
            self.process.wait(timeout=10)

    def stop(self):
        for microphone in list(self.microphones):
            microphone.close()
        self.microphones.clear()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)
        shutil.rmtree(self.directory, ignore_errors=True)
