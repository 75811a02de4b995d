"""Fault matrix, the devices: the captured source unplugged and plugged back, and the default source
changed in the middle of a session, which keeps capturing from its own device."""

import time

import pytest

from conftest import run_dictate
from fault_checks import (GRACE, SLACK, assert_ended_whole, assert_no_stream_left,
                          assert_session_ended_whole, dictation_streams)
from pipewire_server import PipeWireServer
from pulse_server import read_wav

# The same cases on PulseAudio and on PipeWire (with WirePlumber and pipewire-pulse).
AUDIO_SERVERS = ["pulseaudio", "pipewire"]

SPEECH = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav"


@pytest.fixture
def desk(pulse):
    microphone = pulse.add_microphone("desk", "Desk Mic")
    pulse.add_microphone("other", "Other Mic")
    pulse.set_default_source("desk")
    return microphone


def source_index(pulse, name):
    return dict((source, index) for index, source in pulse.sources())[name]


def start_listening(start_dictate, pulse, *args):
    session = start_dictate(["listen", "en-US", *args], pulse.env)
    assert session.wait_for_event("listening", timeout=20) is not None, session.events
    assert pulse.wait_for(lambda: dictation_streams(pulse))
    return session


@pytest.mark.parametrize("by_id", [False, True], ids=["default", "by-id"])
def test_an_unplugged_microphone_plugged_back_serves_the_next_session(
        pulse, desk, start_dictate, by_id):
    args = ["desk"] if by_id else []
    session = start_listening(start_dictate, pulse, *args)
    pulse.remove(desk)
    code = session.wait(timeout=10)
    assert_session_ended_whole(session, code, "not_connected")
    assert_no_stream_left(pulse)

    # While it is away an id finds nothing; the default falls to the other microphone or none.
    away = run_dictate(["listen", "en-US", "desk"], pulse.env)
    assert_ended_whole(away.returncode, away.events, away.stderr, "not_connected")

    back = pulse.add_microphone("desk", "Desk Mic")
    pulse.set_default_source("desk")
    listed = run_dictate(["list"], pulse.env)
    assert {"id": "desk", "name": "Desk Mic", "isDefault": True} in listed.events[0]
    again = start_listening(start_dictate, pulse, *args)
    assert again.events[0]["microphone"] == "Desk Mic"
    assert [s["source"] for s in dictation_streams(pulse)] == [source_index(pulse, "desk")]
    back.play(read_wav(SPEECH)[: 16000 * 2 * 2])
    back.wait_until_played()
    # Written is not yet heard: the server and the session may hold the speech a while longer.
    assert pulse.wait_for(lambda: max(e["level"] for e in again.of_kind("level")) > 0.2,
                          timeout=10), again.of_kind("level")[-5:]
    again.close_stdin()
    code = again.wait(timeout=GRACE + SLACK + 5)
    assert_session_ended_whole(again, code, None)
    assert_no_stream_left(pulse)


def test_unplugging_and_replugging_quickly_still_ends_the_session(pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    pulse.remove(desk)
    pulse.add_microphone("desk", "Desk Mic")
    code = session.wait(timeout=10)
    # The source that came back is a new one; the session's own device is gone.
    assert_session_ended_whole(session, code, "not_connected")
    assert_no_stream_left(pulse)


def test_a_new_default_source_leaves_the_session_on_its_device(pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    desk_index = source_index(pulse, "desk")
    pulse.set_default_source("other")
    assert pulse.default_source() == "other"
    time.sleep(0.5)

    quiet_until = time.monotonic()
    desk.play(read_wav(SPEECH)[: 16000 * 2 * 3])
    desk.wait_until_played()
    # The speech is heard: the session still captures the desk, not the new default. Written is
    # not yet heard, so the level is awaited rather than looked for at once.
    assert pulse.wait_for(lambda: any(e["level"] > 0.2 and e["_at"] > quiet_until + 0.3
                                      for e in session.of_kind("level")), timeout=10), \
        session.of_kind("level")[-5:]
    assert [s["source"] for s in dictation_streams(pulse)] == [desk_index]
    session.close_stdin()
    code = session.wait(timeout=GRACE + SLACK + 5)

    assert_session_ended_whole(session, code, None)
    assert session.events[0]["microphone"] == "Desk Mic"
    assert_no_stream_left(pulse)


# A source that stays, but from which nothing comes any more: without a word from the server the
# session would listen to nothing until the editor gives up.
STOPS_DELIVERING_BOUND = 8.0


def test_a_microphone_that_stops_delivering_is_failed(pulse, desk, start_dictate):
    if isinstance(pulse, PipeWireServer):
        pytest.skip("PipeWire does not suspend a source that is recorded from")
    session = start_listening(start_dictate, pulse)
    pulse.pactl("suspend-source", "desk", "1")
    suspended_at = time.monotonic()
    code = session.wait(timeout=STOPS_DELIVERING_BOUND + SLACK + 5)
    assert_session_ended_whole(session, code, "failed")
    assert session.events[-1]["_at"] - suspended_at <= STOPS_DELIVERING_BOUND + SLACK
    assert_no_stream_left(pulse)
