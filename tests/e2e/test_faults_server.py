"""Fault matrix, the audio server: killed before the tool asks, at moments of its start-up and while
it listens; stopped (SIGSTOP) so that it hangs, before and during a session."""

import json
import subprocess
import time

import pytest

from conftest import DICTATE, assert_protocol_lines, run_dictate
from fault_checks import (GRACE, HUNG_SERVER_BOUND, SLACK, assert_ended_whole,
                          assert_no_stream_left, assert_session_ended_whole, dictation_streams)
from pipewire_server import PipeWireServer
from pulse_server import read_wav

# The same cases on PulseAudio and on PipeWire (with WirePlumber and pipewire-pulse).
AUDIO_SERVERS = ["pulseaudio", "pipewire"]

SPEECH = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav"

# What a command gives when no server answers: nothing to list, no default, no such device.
WITHOUT_SERVER = [
    (["list"], None, [[]]),
    (["listen", "en-US"], "no_microphone", None),
    (["listen", "en-US", "desk"], "not_connected", None),
]


def start_listening(start_dictate, pulse):
    session = start_dictate(["listen", "en-US"], pulse.env)
    assert session.wait_for_event("listening", timeout=20) is not None, session.events
    assert pulse.wait_for(lambda: dictation_streams(pulse))
    return session


@pytest.mark.parametrize("args, problem, events", WITHOUT_SERVER, ids=["list", "default", "by-id"])
def test_a_server_killed_before_the_tool_asks_is_no_server(pulse, desk, args, problem, events):
    pulse.kill()
    done = run_dictate(args, pulse.env, timeout=HUNG_SERVER_BOUND + SLACK)
    if events is not None:
        assert (done.returncode, done.events, done.stderr) == (0, events, b"")
    else:
        assert_ended_whole(done.returncode, done.events, done.stderr, problem)
        assert len(done.events) == 2


@pytest.mark.parametrize("args, problem, events", WITHOUT_SERVER, ids=["list", "default", "by-id"])
def test_a_hung_server_gets_an_answer_within_a_bounded_time(pulse, start_dictate, args, problem,
                                                            events):
    # No microphone: its feeder would stall on the full pipe and hold up the teardown.
    pulse.pause()
    try:
        started = time.monotonic()
        if events is not None:
            done = run_dictate(args, pulse.env, timeout=HUNG_SERVER_BOUND + SLACK + 10)
        else:
            # stdin stays open, as an editor's does: only the server's own bound ends the wait.
            session = start_dictate(args, pulse.env)
            code = session.wait(timeout=HUNG_SERVER_BOUND + SLACK + 10)
        elapsed = time.monotonic() - started
    finally:
        pulse.resume()
    assert elapsed < HUNG_SERVER_BOUND + SLACK
    if events is not None:
        assert (done.returncode, done.events, done.stderr) == (0, events, b"")
    else:
        assert_ended_whole(code, session.events, session.stderr, problem)
        assert len(session.events) == 2


# The stop is not held up by a server that does not answer: stdin closed at once ends the session
# within the grace period, with `ended` alone.
@pytest.mark.parametrize("args", [["listen", "en-US"], ["listen", "en-US", "desk"]],
                         ids=["default", "by-id"])
def test_a_stop_during_a_hung_server_holds_its_bound(pulse, args):
    pulse.pause()
    try:
        started = time.monotonic()
        done = run_dictate(args, pulse.env, timeout=HUNG_SERVER_BOUND + SLACK + 10)
        elapsed = time.monotonic() - started
    finally:
        pulse.resume()
    assert elapsed < GRACE + SLACK
    assert (done.returncode, done.events, done.stderr) == (0, [{"type": "ended"}], b"")


# From the first question to the server to capture running: the earliest moments find no server,
# the later ones a capture that cannot start or fails at once.
@pytest.mark.parametrize("delay", [0.0, 0.01, 0.03, 0.1, 0.3])
def test_a_server_killed_during_start_up_ends_the_session_whole(pulse, desk, start_dictate, delay):
    session = start_dictate(["listen", "en-US"], pulse.env)
    time.sleep(delay)
    pulse.kill()
    code = session.wait(timeout=HUNG_SERVER_BOUND + SLACK)
    assert_session_ended_whole(session, code, {"no_microphone", "failed"})


# libpulse 16.1 spins for ever in pa_pstream_unlink when the connection dies while a shared
# ring buffer channel is still pending (p->srb empty, p->is_srbpending set, and the loop there
# clears neither), holding the main loop's lock: the tool then hangs at full CPU. The window is the
# server's reply to the handshake, so this case meets it now and then (about one run in 8 under
# TSan, rarely otherwise). Only that hang is expected to fail here; any other outcome must pass.
@pytest.mark.xfail(raises=subprocess.TimeoutExpired, strict=False,
                   reason="libpulse 16.1 loops in pa_pstream_unlink on a pending srbchannel")
def test_a_server_killed_while_the_tool_waits_on_it_ends_the_session_whole(
        pulse, desk, start_dictate):
    pulse.pause()
    session = start_dictate(["listen", "en-US"], pulse.env)
    time.sleep(0.5)
    pulse.kill()
    code = session.wait(timeout=HUNG_SERVER_BOUND + SLACK)
    assert_session_ended_whole(session, code, {"no_microphone", "failed"})


def test_a_server_killed_during_speech_is_failed(pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    desk.play(read_wav(SPEECH))
    time.sleep(2.0)
    pulse.kill()
    code = session.wait(timeout=10)
    assert_session_ended_whole(session, code, "failed")


def test_stdin_closed_while_the_server_hangs_still_ends_within_the_grace_period(
        pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    pulse.pause()
    try:
        time.sleep(0.5)
        closed_at = session.close_stdin()
        code = session.wait(timeout=GRACE + SLACK + 5)
        assert session.events[-1]["_at"] - closed_at <= GRACE + SLACK
    finally:
        pulse.resume()
    assert_session_ended_whole(session, code)
    assert_no_stream_left(pulse)


def test_a_server_that_hangs_for_a_while_and_comes_back_goes_on_capturing(
        pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    pulse.pause()
    time.sleep(3.0)
    pulse.resume()
    resumed = time.monotonic()
    assert pulse.wait_for(lambda: any(e["_at"] > resumed + 0.5 for e in session.of_kind("level")),
                          timeout=10)
    assert session.process.poll() is None
    session.close_stdin()
    code = session.wait(timeout=GRACE + SLACK + 5)
    assert_session_ended_whole(session, code, None)
    assert_no_stream_left(pulse)


def test_a_server_that_hangs_and_then_dies_is_failed(pulse, desk, start_dictate):
    session = start_listening(start_dictate, pulse)
    pulse.pause()
    time.sleep(1.0)
    pulse.kill()
    code = session.wait(timeout=10)
    assert_session_ended_whole(session, code, "failed")


# PipeWire leaves the stream without a source and corked when its session manager goes: the session
# must not go on listening to nothing.
def test_the_session_manager_dying_is_failed(pulse, desk, start_dictate):
    if not isinstance(pulse, PipeWireServer):
        pytest.skip("PulseAudio has no session manager")
    session = start_listening(start_dictate, pulse)
    desk.play(read_wav(SPEECH))
    time.sleep(2.0)
    pulse.kill_session_manager()
    code = session.wait(timeout=15)
    assert_session_ended_whole(session, code, "failed")


# A server at its limit of clients (PulseAudio takes 64) drops a new one before the handshake,
# though clients that are just going free their places a moment later, as when many sessions end
# and start together: the tool tries again rather than report the microphone missing.
def test_sessions_starting_as_others_leave_a_full_server_reach_their_microphone(pulse, desk):
    holders = [subprocess.Popen(["pactl", "subscribe"], env=pulse.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL) for _ in range(64)]
    try:
        time.sleep(1.5)
        live = [holder for holder in holders if holder.poll() is None]
        for _ in range(3):
            leaving, live = live[:10], live[10:]
            sessions = [subprocess.Popen([DICTATE, "listen", "xx-XX", "desk"], env=pulse.env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE) for _ in range(10)]
            time.sleep(0.01)
            for holder in leaving:
                holder.kill()
            for session in sessions:
                out, err = session.stdout.read(), session.stderr.read()
                session.wait(timeout=HUNG_SERVER_BOUND + SLACK)
                assert_protocol_lines(out)
                events = [json.loads(line) for line in out.splitlines()]
                assert_ended_whole(session.returncode, events, err, "language_unavailable")
    finally:
        for holder in holders:
            holder.kill()
            holder.wait()
