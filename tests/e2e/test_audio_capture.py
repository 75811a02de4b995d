"""`dictate listen` capturing from a real server: the stream, levels, stopping, unplugging,
server failure and a reader that goes away."""

import os
import signal
import socket
import subprocess
import time

import pytest

from conftest import DICTATE, resident_kib, run_dictate
from pulse_server import PulseServer, read_wav, silence

# The same cases on PulseAudio and on PipeWire (with WirePlumber and pipewire-pulse).
AUDIO_SERVERS = ["pulseaudio", "pipewire"]

SPEECH = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav"
# The longest the tool may take from the end of its input to `ended`, and what a loaded machine
# (or a sanitizer build) may add to it.
GRACE = 1.5
SLACK = 1.5


@pytest.fixture(scope="module", autouse=True)
def recognizer_for_en_us():
    """The capture paths are reached only through a session, which needs a recognizer."""
    server = PulseServer()
    try:
        server.add_microphone("probe", "Probe")
        done = run_dictate(["listen", "en-US"], server.env)
    finally:
        server.stop()
    if {"type": "problem", "problem": "language_unavailable"} in done.events:
        pytest.skip("dictate serves no en-US recognizer yet")


@pytest.fixture
def desk(pulse):
    microphone = pulse.add_microphone("desk", "Desk Mic é")
    pulse.add_microphone("other", "Other Mic")
    pulse.set_default_source("desk")
    return microphone


def start_listening(start_dictate, pulse, *args):
    session = start_dictate(["listen", "en-US", *args], pulse.env)
    assert session.wait_for_event("listening", timeout=20) is not None, session.events
    return session


def dictation_streams(pulse):
    return [o for o in pulse.source_outputs() if o["properties"].get("media.name") == "Dictation"]


def assert_ended_cleanly(session, code):
    assert code == 0
    assert session.events[-1]["type"] == "ended"
    assert session.stderr == b""


@pytest.mark.parametrize("by_id", [False, True], ids=["default", "by-id"])
def test_listening_comes_first_and_captures_the_chosen_source_as_asked(
        pulse, desk, start_dictate, by_id):
    session = start_listening(start_dictate, pulse, *(["desk"] if by_id else []))

    assert session.events[0]["type"] == "listening"
    assert session.events[0]["microphone"] == "Desk Mic é"
    streams = dictation_streams(pulse)
    assert len(streams) == 1
    desk_index = dict((name, index) for index, name in pulse.sources())["desk"]
    assert streams[0]["source"] == desk_index
    assert streams[0]["sample_spec"] == "s16le 1ch 16000Hz"
    assert streams[0]["channel_map"] == "mono"
    assert streams[0]["properties"].get("media.role")

    closed_at = session.close_stdin()
    assert_ended_cleanly(session, session.wait(timeout=GRACE + SLACK + 5))
    assert session.events[-1]["_at"] - closed_at <= GRACE + SLACK
    assert pulse.wait_for(lambda: not dictation_streams(pulse))


def test_levels_stay_in_range_and_rate_and_rise_with_speech(pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    time.sleep(1.0)
    desk.play(silence(1.0))
    desk.wait_until_played()
    speech_starts = time.monotonic()
    desk.play(read_wav(SPEECH)[: 16000 * 2 * 3])
    desk.wait_until_played()
    # Written is not yet heard: the server and the session may hold the speech a while longer.
    pulse.wait_for(lambda: any(e["level"] > 0.2 and e["_at"] > speech_starts + 0.3
                               for e in session.of_kind("level")), timeout=10)
    session.close_stdin()
    assert_ended_cleanly(session, session.wait(timeout=GRACE + SLACK + 5))

    levels = session.of_kind("level")
    assert levels, "no level events"
    assert all(0 <= event["level"] <= 1 for event in levels)
    span = levels[-1]["_at"] - levels[0]["_at"]
    assert len(levels) <= span * 12.5 + 2
    # Silence fed to the pipe is digital silence; speech is well above the -50 dB floor.
    before = [e["level"] for e in levels if e["_at"] < speech_starts - 0.2]
    during = [e["level"] for e in levels if e["_at"] > speech_starts + 0.3]
    assert before and during
    assert max(during) > max(before) + 0.2


def test_stdin_at_its_end_from_the_start_ends_the_session(pulse, desk):
    started = time.monotonic()
    done = subprocess.run([DICTATE, "listen", "en-US"], env=pulse.env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=20)
    assert done.returncode == 0
    assert done.stderr == b""
    lines = done.stdout.decode().splitlines()
    assert lines[-1] == '{"type":"ended"}'
    assert not any('"problem"' in line for line in lines)
    assert time.monotonic() - started < GRACE + SLACK + 5
    assert pulse.wait_for(lambda: not dictation_streams(pulse))


def test_a_flood_on_stdin_changes_nothing_and_memory_stays_flat(pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    # The model loads while the session listens; the memory that counts is what comes after.
    assert session.wait_until_model_loaded(), session.events
    resident_before = resident_kib(session.pid)
    chunk = os.urandom(1 << 20)
    for _ in range(100):
        session.process.stdin.write(chunk)
    session.process.stdin.flush()
    time.sleep(0.5)
    resident_after = resident_kib(session.pid)

    assert session.process.poll() is None
    assert [e["type"] for e in session.events if e["type"] not in ("level", "text")] == [
        "listening"]
    assert resident_after - resident_before < 16 * 1024
    session.close_stdin()
    assert_ended_cleanly(session, session.wait(timeout=GRACE + SLACK + 5))


def test_unplugging_the_captured_microphone_is_not_connected(pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    pulse.remove(desk)
    code = session.wait(timeout=10)
    assert_ended_cleanly(session, code)
    kinds = [e["type"] for e in session.events if e["type"] != "level"]
    assert kinds == ["listening", "problem", "ended"]
    assert session.of_kind("problem")[0]["problem"] == "not_connected"


def test_unplugging_another_microphone_changes_nothing(pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    other = next(m for m in pulse.microphones if m.name == "other")
    pulse.remove(other)
    time.sleep(1.0)
    levels_before = len(session.of_kind("level"))
    time.sleep(0.5)

    # Capture goes on: levels keep coming, however long a loaded machine takes to deliver one.
    assert pulse.wait_for(lambda: len(session.of_kind("level")) > levels_before, timeout=10)
    assert session.process.poll() is None
    assert not session.of_kind("problem")
    assert len(dictation_streams(pulse)) == 1
    session.close_stdin()
    assert_ended_cleanly(session, session.wait(timeout=GRACE + SLACK + 5))


def test_the_server_dying_is_failed(pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    pulse.kill()
    code = session.wait(timeout=10)
    assert_ended_cleanly(session, code)
    kinds = [e["type"] for e in session.events if e["type"] != "level"]
    assert kinds == ["listening", "problem", "ended"]
    assert session.of_kind("problem")[0]["problem"] == "failed"


def test_a_reader_that_goes_away_releases_the_microphone(pulse, desk):
    process = subprocess.Popen([DICTATE, "listen", "en-US"], env=pulse.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        assert b'"listening"' in process.stdout.readline()
        assert pulse.wait_for(lambda: dictation_streams(pulse))
        process.stdout.close()
        # Level events keep coming several times a second; the first that finds no reader ends
        # the process, although its stdin stays open.
        code = process.wait(timeout=10)
        assert code == 0
        assert process.stderr.read() == b""
        assert pulse.wait_for(lambda: not dictation_streams(pulse))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
            process.wait()


@pytest.mark.parametrize("parent_goes", ["shuts its writing side", "closes its socket"])
def test_a_socket_pair_as_stdin_and_stdout_behaves_like_pipes(pulse, desk, parent_goes):
    """Editors built on libuv hand their children Unix sockets, not pipes, for stdio."""
    ours, theirs = socket.socketpair()
    process = subprocess.Popen([DICTATE, "listen", "en-US"], env=pulse.env, stdin=theirs,
                               stdout=theirs, stderr=subprocess.PIPE)
    theirs.close()
    try:
        reader = ours.makefile("rb")
        assert b'"listening"' in reader.readline()
        if parent_goes == "shuts its writing side":
            ours.shutdown(socket.SHUT_WR)
            lines = reader.read().splitlines()
            assert lines[-1] == b'{"type":"ended"}'
            assert not any(b'"problem"' in line for line in lines)
        else:
            reader.close()
            ours.close()
        assert process.wait(timeout=GRACE + SLACK + 5) == 0
        assert process.stderr.read() == b""
        assert pulse.wait_for(lambda: not dictation_streams(pulse))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
            process.wait()
        ours.close()
