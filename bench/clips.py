"""The recorded speech the benchmarks play: Debian's pocketsphinx-testdata, with what is said in
each clip and where its speech ends."""

import array
import dataclasses
import functools
import math
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from pulse_server import RATE, read_wav  # noqa: E402

DATA = pathlib.Path("/usr/share/pocketsphinx/test/data")
LIBRIVOX = DATA / "librivox"
GOFORWARD = DATA / "goforward.raw"

# Speech ends with the last 20 ms window within this many dB of the clip's loudest window: the
# librivox recordings keep a noise floor about 30 dB down until their last sample.
SPEECH_WITHIN_DB = 25
WINDOW = RATE // 50


@dataclasses.dataclass
class Clip:
    name: str
    path: pathlib.Path
    pcm: bytes  # 16 kHz s16le mono
    said: str

    @property
    def seconds(self):
        return len(self.pcm) / 2 / RATE

    @functools.cached_property
    def speech_end(self):
        """Seconds from the clip's start to the end of its last voiced window."""
        samples = array.array("h", self.pcm)
        levels = []
        for start in range(0, len(samples) - WINDOW + 1, WINDOW):
            window = samples[start:start + WINDOW]
            levels.append(math.sqrt(sum(s * s for s in window) / WINDOW))
        floor = max(levels) * 10 ** (-SPEECH_WITHIN_DB / 20)
        last = max(i for i, level in enumerate(levels) if level > floor)
        return (last + 1) * WINDOW / RATE


def load_clips():
    clips = [Clip("goforward", GOFORWARD, GOFORWARD.read_bytes(), "go forward ten meters")]
    for line in (LIBRIVOX / "transcription").read_text().splitlines():
        match = re.fullmatch(r"<s> (.*) </s> \((.*)\)", line.strip())
        if match:
            path = LIBRIVOX / f"{match.group(2)}.wav"
            name = match.group(2).rsplit("-", 1)[-1]
            clips.append(Clip(name, path, read_wav(path), match.group(1)))
    return clips
