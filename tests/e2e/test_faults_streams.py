"""Fault matrix, the standard streams: the reader closing stdout at each stage of a session, and
stdin reaching its end at each stage. Whatever the stage, the session ends whole (or, with no
reader left, quietly with status 0) and no record stream stays behind on the server."""

import os
import signal
import subprocess
import time

import pytest

from conftest import DICTATE
from fault_checks import (GRACE, SLACK, assert_no_stream_left, assert_session_ended_whole,
                          dictation_streams)
from pulse_server import read_wav

SPEECH = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav"


def wait_for_listening(session, pulse):
    assert session.wait_for_event("listening", timeout=20) is not None, session.events
    assert pulse.wait_for(lambda: dictation_streams(pulse))


# Stages of a session at which stdin ends, each with what may lead up to it.
def at_once(session, pulse, desk):
    pass


def soon_after_start(session, pulse, desk):
    time.sleep(0.05)


def right_after_listening(session, pulse, desk):
    # The model is still loading: the grace period bounds the wait for it too.
    wait_for_listening(session, pulse)


def in_silence(session, pulse, desk):
    wait_for_listening(session, pulse)
    time.sleep(2.0)


def during_speech(session, pulse, desk):
    wait_for_listening(session, pulse)
    desk.play(read_wav(SPEECH))
    session.wait_for_event("text", timeout=15)


def after_bytes_on_stdin(session, pulse, desk):
    wait_for_listening(session, pulse)
    session.process.stdin.write(b"stop\n\x00" * 1000)
    session.process.stdin.flush()
    time.sleep(0.3)


@pytest.mark.parametrize("stage", [at_once, soon_after_start, right_after_listening, in_silence,
                                   during_speech, after_bytes_on_stdin],
                         ids=lambda stage: stage.__name__)
def test_stdin_ending_at_any_stage_ends_the_session_in_time(pulse, desk, start_dictate, stage):
    session = start_dictate(["listen", "en-US"], pulse.env)
    stage(session, pulse, desk)
    closed_at = session.close_stdin()
    code = session.wait(timeout=GRACE + SLACK + 10)

    assert_session_ended_whole(session, code, None)
    assert session.events[-1]["_at"] - closed_at <= GRACE + SLACK
    assert_no_stream_left(pulse)


def start_unread(pulse, args, stdin=subprocess.PIPE):
    return subprocess.Popen([DICTATE, *args], env=pulse.env, stdin=stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(process, timeout=10):
    try:
        code = process.wait(timeout=timeout)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
            process.wait()
    return code, process.stderr.read()


@pytest.mark.parametrize("args", [["list"], ["listen", "en-US"]], ids=["list", "listen"])
def test_stdout_closed_before_the_first_line_is_a_quiet_end(pulse, desk, args):
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        process = subprocess.Popen([DICTATE, *args], env=pulse.env, stdin=subprocess.PIPE,
                                   stdout=write_end, stderr=subprocess.PIPE)
    finally:
        os.close(write_end)
    code, stderr = finish(process)
    assert (code, stderr) == (0, b"")
    assert_no_stream_left(pulse)


def test_stdout_closed_during_speech_releases_the_microphone(pulse, desk):
    process = start_unread(pulse, ["listen", "en-US"])
    assert b'"listening"' in process.stdout.readline()
    assert pulse.wait_for(lambda: dictation_streams(pulse))
    desk.play(read_wav(SPEECH))
    time.sleep(2.0)
    process.stdout.close()
    code, stderr = finish(process)
    assert (code, stderr) == (0, b"")
    assert_no_stream_left(pulse)


def test_stdout_closed_during_the_grace_period_is_a_quiet_end(pulse, desk):
    process = start_unread(pulse, ["listen", "en-US"])
    assert b'"listening"' in process.stdout.readline()
    desk.play(read_wav(SPEECH))
    time.sleep(2.0)
    # Mid-utterance: the last words are still to come when stdin ends and the reader goes.
    process.stdin.close()
    process.stdout.close()
    code, stderr = finish(process, timeout=GRACE + SLACK + 5)
    assert (code, stderr) == (0, b"")
    assert_no_stream_left(pulse)


def test_stdout_closed_while_the_server_hangs_is_a_quiet_end(pulse, desk):
    process = start_unread(pulse, ["listen", "en-US"])
    assert b'"listening"' in process.stdout.readline()
    pulse.pause()
    try:
        process.stdout.close()
        # No buffers come while the server hangs, so only the end of stdin writes again.
        time.sleep(0.3)
        process.stdin.close()
        code, stderr = finish(process, timeout=GRACE + SLACK + 5)
    finally:
        pulse.resume()
    assert (code, stderr) == (0, b"")
    assert_no_stream_left(pulse)


# While no buffer comes (a hung server here; a source that delivers nothing does the same), no line
# is due either: the reader's going is still noticed at once, not at the next line.
def test_stdout_closed_while_nothing_is_captured_ends_the_process_at_once(pulse, desk):
    process = start_unread(pulse, ["listen", "en-US"])
    assert b'"listening"' in process.stdout.readline()
    pulse.pause()
    try:
        process.stdout.close()
        code, stderr = finish(process, timeout=GRACE + SLACK)
    finally:
        pulse.resume()
    assert (code, stderr) == (0, b"")
    assert_no_stream_left(pulse)
