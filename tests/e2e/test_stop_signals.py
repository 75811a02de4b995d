"""Ctrl-C, an editor's SIGTERM and a terminal's SIGHUP during speech: the same orderly stop as the
end of stdin (the last words settled, `ended` last, status 0), and a second signal that ends the
session at once."""

import os
import pathlib
import signal
import time

import pytest

from fault_checks import GRACE, SLACK, assert_no_stream_left, assert_session_ended_whole
from pulse_server import read_wav

CLIP = pathlib.Path("/usr/share/pocketsphinx/test/data/librivox/"
                    "sense_and_sensibility_01_austen_64kb-0870.wav")

decoder_pace = pytest.mark.skipif(
    os.environ.get("DICTATE_SANITIZER") == "thread",
    reason="ThreadSanitizer slows decoding below real time")


@pytest.fixture
def speaking(pulse, start_dictate):
    """A session that has heard four seconds of speech and nothing settled yet."""
    mic = pulse.add_microphone("mic", "Virtual Mic")
    pulse.set_default_source("mic")
    session = start_dictate(["listen", "en-US"], pulse.env)
    assert session.wait_for_event("listening", timeout=20) is not None, session.events
    # The decoder keeps up from the first word once the model is in.
    assert session.wait_until_model_loaded(), session.events
    mic.play(read_wav(CLIP)[: 16000 * 2 * 4])
    mic.wait_until_played()
    return session


@decoder_pace
@pytest.mark.parametrize("sent", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP],
                         ids=lambda s: s.name)
def test_a_stop_signal_during_speech_settles_the_last_words(pulse, speaking, sent):
    assert not any(e["isSettled"] for e in speaking.of_kind("text"))
    speaking.process.send_signal(sent)
    signalled_at = time.monotonic()
    code = speaking.wait(timeout=GRACE + SLACK + 5)

    assert_session_ended_whole(speaking, code)
    last = speaking.events[-2]
    assert last["type"] == "text" and last["isSettled"], speaking.events[-4:]
    assert len(last["text"].split()) >= 3
    assert speaking.events[-1]["_at"] - signalled_at <= GRACE + SLACK
    assert_no_stream_left(pulse)


def test_a_second_signal_ends_the_session_at_once(pulse, speaking):
    speaking.process.send_signal(signal.SIGINT)
    speaking.process.send_signal(signal.SIGINT)
    code = speaking.wait(timeout=GRACE + SLACK + 5)
    assert_session_ended_whole(speaking, code)
    assert_no_stream_left(pulse)
