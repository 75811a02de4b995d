"""A private PipeWire for end-to-end tests: the PipeWire daemon, WirePlumber as its session
manager and pipewire-pulse as its PulseAudio server, on a session bus of their own, with every
file they touch in one temporary directory. It offers what PulseServer offers (pipe microphones,
pactl, unplugging, a hung or dying server), so that the same cases run on both.

    server = PipeWireServer()
    server.kill()                  # the server the tool talks to, and the daemon under it, die
    server.kill_session_manager()  # WirePlumber dies; the server goes on

PipeWire's pulse server has no --exit-idle-time and no socket argument: it listens on
$XDG_RUNTIME_DIR/pulse/native, which here is private to the server. The microphones are
module-pipe-source fifos as on PulseAudio, fed at real-time pace by PulseServer's feeders.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from pulse_server import PulseServer


class PipeWireServer(PulseServer):
    # pylint: disable=super-init-not-called
    def __init__(self, null_sink="speakers", null_sink_description="Speakers"):
        self.directory = tempfile.mkdtemp(prefix="pw-")
        self.log = os.path.join(self.directory, "server.log")
        self.microphones = []
        home = os.path.join(self.directory, "home")
        runtime = os.path.join(self.directory, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.socket = os.path.join(runtime, "pulse", "native")
        bus = os.path.join(runtime, "bus")
        base = {k: v for k, v in os.environ.items()
                if not k.startswith(("PULSE_", "XDG_", "PIPEWIRE_", "DBUS_"))}
        base.update(HOME=home, XDG_RUNTIME_DIR=runtime,
                    XDG_CONFIG_HOME=os.path.join(home, ".config"),
                    XDG_STATE_HOME=os.path.join(home, ".state"),
                    DBUS_SESSION_BUS_ADDRESS=f"unix:path={bus}")
        self.env = dict(base, PULSE_SERVER=f"unix:{self.socket}")
        self._base = base
        self._log_file = open(self.log, "ab")
        self.processes = {}
        try:
            self._start("dbus", ["dbus-daemon", "--session", f"--address=unix:path={bus}",
                                 "--nofork", "--nopidfile"])
            self._wait_for_path(bus)
            self._start("pipewire", ["pipewire"])
            self._wait_for_path(os.path.join(runtime, "pipewire-0"))
            self._start("wireplumber", ["wireplumber"])
            self._start("pulse", ["pipewire", "-c", "pipewire-pulse.conf"])
            self.process = self.processes["pulse"]
            self._wait_until_ready()
            self._wait_for_session_manager()
            if null_sink:
                self.pactl("load-module", "module-null-sink", f"sink_name={null_sink}",
                           f"sink_properties=device.description={null_sink_description}")
                # WirePlumber makes the new sink the default a moment later; a test that
                # needs it so checks default_source() itself.
                self.wait_for_default_source(f"{null_sink}.monitor")
        except BaseException:
            self.stop()
            raise

    def _start(self, name, command):
        self.processes[name] = subprocess.Popen(
            command, env=self._base, stdin=subprocess.DEVNULL, stdout=self._log_file,
            stderr=self._log_file, cwd=self.directory)

    def _wait_for_path(self, path, timeout=15):
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{path} did not appear:\n{self.server_log()}")
            time.sleep(0.02)

    def _wait_for_session_manager(self, timeout=15):
        """WirePlumber has taken over once the server shows its fallback sink."""
        deadline = time.monotonic() + timeout
        while "auto_null" not in self.pactl("list", "short", "sinks", check=False):
            if time.monotonic() > deadline:
                raise RuntimeError(f"WirePlumber did not start:\n{self.server_log()}")
            time.sleep(0.05)

    def pause(self):
        self.processes["pulse"].send_signal(signal.SIGSTOP)

    def resume(self):
        self.processes["pulse"].send_signal(signal.SIGCONT)

    def kill(self):
        """The tool's server and the daemon under it die at once, by their pids."""
        for name in ("pulse", "pipewire"):
            self._kill(name)

    def kill_session_manager(self):
        self._kill("wireplumber")

    def _kill(self, name):
        process = self.processes.get(name)
        if process and process.poll() is None:
            process.send_signal(signal.SIGCONT)
            process.kill()
            process.wait(timeout=10)

    def stop(self):
        for microphone in list(self.microphones):
            microphone.close()
        self.microphones.clear()
        for name in ("pulse", "wireplumber", "pipewire", "dbus"):
            process = self.processes.get(name)
            if process is None or process.poll() is not None:
                continue
            process.send_signal(signal.SIGCONT)
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=5)
        self._log_file.close()
        shutil.rmtree(self.directory, ignore_errors=True)
