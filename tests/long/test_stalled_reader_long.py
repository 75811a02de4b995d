"""An editor that stops reading dictate's stdout for a minute while the user speaks: the tool's
memory stays flat, closing stdin still releases the microphone within the grace period, and once
the editor reads again every line is whole, `ended` is last and the status is 0."""

import glob
import os
import pathlib
import sys
import time

import pytest

from measured import memory_kib

E2E = pathlib.Path(__file__).resolve().parent.parent / "e2e"
sys.path.insert(0, str(E2E))
from conftest import DICTATE, assert_protocol_lines  # noqa: E402
from fault_checks import GRACE, SLACK, dictation_streams  # noqa: E402
from pulse_server import PulseServer, read_wav, silence  # noqa: E402
from stalled_reader import read_line, read_to_end, unread  # noqa: E402

CLIPS = sorted(glob.glob("/usr/share/pocketsphinx/test/data/librivox/*.wav"))
STALL_SECONDS = 60
SAMPLE_SECONDS = 5
RSS_FLAT_KIB = 1024
# The decoder's second search (the quick one, or the thorough one for a session that loaded
# quickly on a slow machine) is made the first time the decoder needs it, which a loaded machine
# may bring about during the stall: one step of about 30 MB (48 MB with the model's whole
# dictionary) filled within seconds, once. Measured on a loaded machine: 95.8 MB, then 124.9,
# 126.1 and 126.3 MB five seconds apart, then flat.
SEARCH_KIB = 56 * 1024
SEARCH_FILLED_SAMPLES = 3


def flat_but_for_one_search(samples):
    """Whether RSS stays flat over the samples, but for at most one step no larger than a search
    that is filled within SEARCH_FILLED_SAMPLES samples. Memory that grows with the stall grows on
    both sides of any such step."""
    def flat(part):
        return max(part) - min(part) <= RSS_FLAT_KIB

    last = len(samples) - 1
    return any(flat(samples[:before + 1]) and flat(samples[after:])
               and 0 <= samples[after] - samples[before] <= SEARCH_KIB
               for before in range(len(samples))
               for after in range(before, min(before + SEARCH_FILLED_SAMPLES, last) + 1))


@pytest.fixture
def pulse():
    server = PulseServer()
    try:
        yield server
    finally:
        server.stop()


def test_a_reader_stalled_for_a_minute_costs_no_memory_and_keeps_no_microphone(pulse):
    if not DICTATE or not os.access(DICTATE, os.X_OK):
        pytest.fail("set DICTATE to the path of the built dictate")
    mic = pulse.add_microphone("desk", "Desk Mic")
    pulse.set_default_source("desk")
    speech = b"".join(read_wav(clip) + silence(1.0) for clip in CLIPS)
    with unread(DICTATE, pulse.env) as session:
        tool, read_end = session.tool, session.read_end
        session.close_write_end()
        first = read_line(read_end)
        assert b'"listening"' in first
        # Speech all through the stall, so that text keeps coming while nobody reads.
        for _ in range(3):
            mic.play(speech)
        time.sleep(SAMPLE_SECONDS * 2)  # the pipe is full long before, the model has loaded
        samples = []
        stalled_at = time.monotonic()
        while time.monotonic() - stalled_at < STALL_SECONDS:
            samples.append(memory_kib(tool.pid)[0])
            time.sleep(SAMPLE_SECONDS)
        samples.append(memory_kib(tool.pid)[0])
        # A stall must not make memory grow: over all of it RSS stays flat, but for the one step
        # of a search made meanwhile, which has nothing to do with the reader.
        assert flat_but_for_one_search(samples), samples
        assert tool.poll() is None

        tool.stdin.close()
        closed_at = time.monotonic()
        assert pulse.wait_for(lambda: not dictation_streams(pulse), timeout=GRACE + SLACK,
                              interval=0.02), "the microphone is still open"
        released = time.monotonic() - closed_at
        assert released <= GRACE + SLACK, released

        rest = read_to_end(read_end)
        code = tool.wait(timeout=10)
        stderr = tool.stderr.read()
    print(f"RSS over the stall (KiB): {samples}; microphone released {released:.3f} s after "
          f"stdin closed")
    stdout = first + rest
    assert_protocol_lines(stdout)
    lines = stdout.decode().splitlines()
    assert (code, stderr, lines[-1]) == (0, b"", '{"type":"ended"}')
    assert lines.count('{"type":"ended"}') == 1
    assert any('"isSettled":true' in line for line in lines), lines[-10:]
