"""What every figure needs: the executables under test, a private audio server with virtual
microphones, the clips, and how many runs to make."""

import dataclasses
import pathlib
import shutil
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from pulse_server import PulseServer  # noqa: E402

MICROPHONE = "bench-mic"


@dataclasses.dataclass
class Context:
    dictate: pathlib.Path
    scripted: pathlib.Path
    runs: int  # runs of each clip session, stop and idle measurement
    quick_runs: int  # runs of the figures that take well under a second each
    idle_seconds: float
    clips: list
    pulse: PulseServer = None
    microphone: object = None
    drains: list = dataclasses.field(default_factory=list)

    def start_audio(self):
        self.pulse = PulseServer()
        self.microphone = self.pulse.add_microphone(MICROPHONE, "Bench Microphone")
        # A second microphone, so that listing has more than one source to describe.
        self.pulse.add_microphone("bench-mic-2", "Second Bench Microphone")
        self.pulse.set_default_source(MICROPHONE)
        # A pipe source that nobody records from keeps what is fed to it meanwhile and hands it
        # all at once to the next stream: seconds of stale sound (the rest of the last clip) at
        # the start of every session, and a first byte that no microphone could deliver. A
        # reader that is always there keeps each source at the present, as a microphone is.
        for name in (MICROPHONE, "bench-mic-2"):
            self.drains.append(subprocess.Popen(
                ["parec", f"--device={name}", "--latency-msec=100", "--raw"], env=self.env,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def stop_audio(self):
        for drain in self.drains:
            drain.kill()
            drain.wait()
        self.drains.clear()
        if self.pulse:
            self.pulse.stop()
            self.pulse = None

    @property
    def env(self):
        return self.pulse.env


_STARTED = time.monotonic()


def log(*parts):
    """Progress on stderr, with the seconds since the bench started."""
    print(f"[{time.monotonic() - _STARTED:7.1f} s]", *parts, file=sys.stderr, flush=True)


def require(tool):
    path = shutil.which(tool)
    if not path:
        raise SystemExit(f"bench: {tool} is not installed")
    return path
