"""Ten minutes of real dictation: dictate listening to a private audio server's microphone that
plays recorded speech and silence, the same minute of it over and over. Resident memory stays
flat, the CPU time of each minute stays that of the others, recognition keeps settling text to the
end, and the session still ends whole within its grace period."""

import glob
import os
import pathlib
import statistics
import sys
import time

import pytest

from measured import SANITIZER, cpu_seconds, memory_kib

E2E = pathlib.Path(__file__).resolve().parent.parent / "e2e"
sys.path.insert(0, str(E2E))
from conftest import DICTATE, DictateProcess, assert_protocol_lines  # noqa: E402
from pulse_server import PulseServer, read_wav, silence  # noqa: E402

CLIPS = sorted(glob.glob("/usr/share/pocketsphinx/test/data/librivox/*.wav"))
MINUTES = 10
# Each clip and the pause after it take this long, so one minute holds all five clips.
SLOT_SECONDS = 12
GRACE = 1.5
SLACK = 2.0

# Memory the decoder may still settle into after its first minute (lattices, caches of the
# allocator); a leak of a buffer per fragment or of anything per utterance is far beyond it.
RSS_GROWTH_KIB = 4 * 1024
# The later minutes may cost this much more CPU than the earlier ones. Work that grows with the
# session's length shows in every later minute; the machine's load moves single minutes, by up
# to 1.7 times on a shared machine, so halves are compared by their medians.
CPU_RATIO = 1.4
CPU_SLACK_SECONDS = 0.5


def one_minute_of_dictation():
    pcm = b""
    for clip in CLIPS:
        speech = read_wav(clip)
        pcm += speech + silence(SLOT_SECONDS - len(speech) / 32000)
    return pcm


@pytest.fixture
def pulse():
    server = PulseServer()
    try:
        yield server
    finally:
        server.stop()


def test_ten_minutes_of_speech_and_silence_keep_memory_flat_and_cpu_steady(pulse):
    assert len(CLIPS) * SLOT_SECONDS == 60
    if not DICTATE or not os.access(DICTATE, os.X_OK):
        pytest.fail("set DICTATE to the path of the built dictate")
    mic = pulse.add_microphone("desk", "Desk Mic")
    pulse.set_default_source("desk")
    session = DictateProcess(["listen", "en-US"], pulse.env)
    try:
        assert session.wait_for_event("listening", timeout=20) is not None, session.events
        minute = one_minute_of_dictation()
        for _ in range(MINUTES):
            mic.play(minute)
        started = time.monotonic()

        samples = []  # (seconds since start, rss KiB, peak KiB, CPU seconds)
        for mark in range(1, MINUTES + 1):
            time.sleep(max(0.0, started + 60 * mark - time.monotonic()))
            assert session.process.poll() is None, session.events[-5:]
            rss, peak = memory_kib(session.pid)
            samples.append((mark, rss, peak, cpu_seconds(session.pid)))
        closed_at = session.close_stdin()
        code = session.wait(timeout=GRACE + SLACK + 10)
    finally:
        session.kill()
        session._reader.join(timeout=5)

    assert code == 0
    assert session.stderr == b""
    assert_protocol_lines(b"".join(session.raw_lines))
    assert session.events[-1]["type"] == "ended"
    assert [e["type"] for e in session.events].count("ended") == 1
    assert not session.of_kind("problem")
    assert session.events[-1]["_at"] - closed_at <= GRACE + SLACK

    cpu_per_minute = [later[3] - earlier[3] for earlier, later in zip(samples, samples[1:])]
    settled_per_minute = [
        sum(1 for e in session.of_kind("text")
            if e["isSettled"] and started + 60 * m <= e["_at"] < started + 60 * (m + 1))
        for m in range(1, MINUTES)]
    print(f"RSS KiB by minute: {[s[1] for s in samples]}; peak {samples[-1][2]} KiB")
    print(f"CPU s per minute, from the second: {[round(c, 2) for c in cpu_per_minute]}")
    print(f"settled texts per minute, from the second: {settled_per_minute}")

    # Five utterances a minute: recognition goes on to the end, not only at the start.
    assert min(settled_per_minute) >= 3
    half = len(cpu_per_minute) // 2
    earlier, later = cpu_per_minute[:half], cpu_per_minute[-half:]
    assert statistics.median(later) <= CPU_RATIO * statistics.median(earlier) + CPU_SLACK_SECONDS
    if not SANITIZER:
        # ASan's quarantine and TSan's shadow memory grow with every allocation, freed or not.
        assert samples[-1][1] - samples[0][1] <= RSS_GROWTH_KIB
