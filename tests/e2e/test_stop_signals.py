"""Ctrl-C, an editor's SIGTERM and a terminal's SIGHUP during speech: the same orderly stop as the
end of stdin (the last words settled, `ended` last, status 0), and a second signal that ends the
session at once; both also while the editor does not read, and a signal at any moment from the
start, also one the parent left blocked, and while the main thread is stuck in a library."""

import json
import os
import pathlib
import signal
import subprocess
import time

import pytest

from conftest import DICTATE, assert_protocol_lines, cpu_seconds, resident_kib
from fault_checks import (GRACE, SLACK, assert_no_stream_left, assert_session_ended_whole,
                          dictation_streams)
from pulse_server import read_wav, silence
from stalled_reader import read_line, read_to_end, unread

LIBRIVOX = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-"
WARM_UP = LIBRIVOX + "0870.wav"
STALLED = [LIBRIVOX + "0880.wav", LIBRIVOX + "0930.wav"]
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


# A reader that does not read (stalled_reader.py), whose pipe the test itself fills right after
# `listening`, so that every later line of the tool waits from the first one on.
FILLER = b'{"filler":"' + b"f" * 4000 + b'"}\n'
# A sanitizer's allocator holds freed memory back for a while, so its builds grow with what is
# allocated at all, not only with what is kept.
RSS_FLAT_KIB = 8192 if os.environ.get("DICTATE_SANITIZER") else 2048


def stall(pulse, program, until_played=True, warm_up=True):
    """A session whose reader stopped reading once the model was in, having heard speech that
    settled while nobody read; gives the process, the read end of its stdout and its RSS (KiB)
    when the reader stopped. Without `warm_up` no speech comes before the stall: a small bound of
    waiting lines would be reached by the first settled text while the reader still reads now
    and then, and its lines would race the filler."""
    mic = pulse.add_microphone("mic", "Virtual Mic")
    pulse.set_default_source("mic")
    with unread(program, pulse.env) as session:
        tool, read_end, write_end = session.tool, session.read_end, session.write_end
        assert b'"listening"' in read_line(read_end)
        # Lines are read until the model is in (the process idles over silence) and has heard
        # a first utterance, so that what the decoder sets up once is counted before the stall.
        os.set_blocking(read_end, False)
        os.set_blocking(write_end, False)

        def read_waiting():
            try:
                while os.read(read_end, 65536):
                    pass
            except BlockingIOError:
                pass

        deadline = time.monotonic() + 60
        before = cpu_seconds(tool.pid)
        while time.monotonic() < deadline:
            time.sleep(1)
            read_waiting()
            now = cpu_seconds(tool.pid)
            if resident_kib(tool.pid) > 50 * 1024 and now - before < 0.1:
                break
            before = now
        if warm_up:
            mic.play(read_wav(WARM_UP) + silence(1.0))
            mic.wait_until_played()
            time.sleep(1.0)
        while True:
            read_waiting()
            try:
                os.write(write_end, FILLER)
                break
            except BlockingIOError:
                pass
        session.close_write_end()
        os.set_blocking(read_end, True)
        assert dictation_streams(pulse), "the session stopped before the stall"
        start_kib = resident_kib(tool.pid)
        for clip in STALLED:
            mic.play(read_wav(clip) + silence(1.0))
        if until_played:
            mic.wait_until_played()
            time.sleep(1.0)
        yield tool, read_end, start_kib


@pytest.fixture
def stalled(pulse):
    yield from stall(pulse, DICTATE)


@pytest.fixture
def stalling(pulse):
    """The same while the speech still plays."""
    yield from stall(pulse, DICTATE, until_played=False)


@pytest.fixture
def stalled_at_the_bound(pulse):
    """The same with the program whose bound of waiting lines a few settled texts reach."""
    yield from stall(pulse, os.environ["DICTATE_SMALL_OUTPUT_BOUND"], until_played=False,
                     warm_up=False)


def lines_after_filler(stdout):
    """The tool's lines from the stall on: the filler went in between two of its lines."""
    assert stdout.count(FILLER) == 1
    after = stdout.split(FILLER)[1]
    assert_protocol_lines(after)
    return after.decode().splitlines()


@decoder_pace
@pytest.mark.audio_servers(["pulseaudio", "pipewire"])
@pytest.mark.parametrize("stop", ["stdin", "SIGTERM"])
@pytest.mark.plain_build_only(but=["pulseaudio-stdin"])
def test_a_stop_releases_the_microphone_whatever_the_reader_does(pulse, stalled, stop):
    tool, read_end, start_kib = stalled
    assert tool.poll() is None
    grown = resident_kib(tool.pid) - start_kib
    if stop == "stdin":
        tool.stdin.close()
    else:
        tool.send_signal(signal.SIGTERM)
    stopped_at = time.monotonic()
    assert pulse.wait_for(lambda: not dictation_streams(pulse), timeout=GRACE + SLACK,
                          interval=0.02), "the microphone is still open"
    released = time.monotonic() - stopped_at
    # Every line kept for the reader, who now comes back.
    lines = lines_after_filler(read_to_end(read_end))
    code = tool.wait(timeout=5)
    print(f"microphone released {released:.3f} s after the stop; RSS grew {grown} KiB")
    assert released <= GRACE + SLACK
    assert grown <= RSS_FLAT_KIB
    assert (code, tool.stderr.read(), lines[-1]) == (0, b"", '{"type":"ended"}')
    assert lines.count('{"type":"ended"}') == 1
    settled = [json.loads(line)["text"] for line in lines if '"isSettled":true' in line]
    assert len(settled) >= 2, lines[-10:]
    # Of the growing texts only those still waiting when their utterance settled come out.
    growing = [line for line in lines if '"isSettled":false' in line]
    assert len(growing) <= len(settled) + 1, growing


# The second signal's end drops the lines still waiting for the reader while the writer thread
# waits on the pipe: the unit tests of the standard output take that path in the sanitizer builds.
@decoder_pace
@pytest.mark.audio_servers(["pulseaudio", "pipewire"])
@pytest.mark.plain_build_only
def test_two_signals_end_at_once_whatever_the_reader_does(pulse, stalling):
    tool, read_end, _ = stalling
    time.sleep(2)
    tool.send_signal(signal.SIGTERM)
    # Apart, as a user's two presses are: two signals still pending at once are one.
    time.sleep(0.1)
    tool.send_signal(signal.SIGTERM)
    code = tool.wait(timeout=SLACK)
    lines = lines_after_filler(read_to_end(read_end))
    assert (code, tool.stderr.read()) == (0, b"")
    # The pipe was full: what waited is gone, and `ended` comes only if it could go out whole,
    # then as the last line.
    assert lines.count('{"type":"ended"}') <= 1, lines
    assert '{"type":"ended"}' not in lines[:-1], lines
    assert_no_stream_left(pulse)


# From the spawn on: before the tool's own code runs a signal may still end it (the dynamic
# loader's moments); after, it is the orderly stop, also when the parent left the signals blocked.
SPREAD_MS = [0, 1, 2, 5, 10, 20, 35, 50]


@pytest.mark.parametrize("blocked", [False, True], ids=["unblocked", "blocked-by-parent"])
def test_a_signal_in_the_first_moments_stops_in_order(pulse, blocked):
    pulse.add_microphone("mic", "Virtual Mic")
    pulse.set_default_source("mic")
    stops = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}
    for index, delay_ms in enumerate(SPREAD_MS):
        sent = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP][index % 3]
        if blocked:
            signal.pthread_sigmask(signal.SIG_BLOCK, stops)
        try:
            tool = subprocess.Popen([DICTATE, "listen", "en-US"], env=pulse.env,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
        finally:
            if blocked:
                signal.pthread_sigmask(signal.SIG_UNBLOCK, stops)
        time.sleep(delay_ms / 1000)
        tool.send_signal(sent)
        signalled_at = time.monotonic()
        try:
            stdout, stderr = tool.communicate(timeout=GRACE + SLACK)
        except subprocess.TimeoutExpired:
            tool.kill()
            tool.communicate()
            pytest.fail(f"{sent.name} after {delay_ms} ms left the session running")
        took = time.monotonic() - signalled_at
        case = f"{sent.name} after {delay_ms} ms: status {tool.returncode}, {stdout[-200:]!r}"
        assert stderr == b"", case
        if tool.returncode < 0 and not blocked and not stdout:
            continue  # still in the loader
        assert tool.returncode == 0, case
        assert took <= GRACE + SLACK, case
        if stdout:
            assert_protocol_lines(stdout)
            assert stdout.decode().splitlines()[-1] == '{"type":"ended"}', case
    assert_no_stream_left(pulse)


# libpulse reads its client configuration on the main thread, and a FIFO there blocks that read
# for ever: the stop still holds its bound.
# ThreadSanitizer runs a signal's handler only once the thread that took it leaves a blocking
# call, and `list` has no thread besides the one stuck in opening the FIFO.
@pytest.mark.parametrize("command", [
    ["listen", "en-US"],
    pytest.param(["list"], marks=pytest.mark.skipif(
        os.environ.get("DICTATE_SANITIZER") == "thread",
        reason="ThreadSanitizer defers the handler while the only thread is blocked"))],
    ids=["listen", "list"])
def test_a_fifo_as_the_client_configuration_does_not_hold_the_stop(pulse, tmp_path, command):
    fifo = tmp_path / "client.conf"
    os.mkfifo(fifo)
    env = dict(pulse.env, PULSE_CLIENTCONFIG=str(fifo))
    tool = subprocess.Popen([DICTATE, *command], env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(0.5)
    assert tool.poll() is None, "the FIFO no longer blocks: this test tests nothing"
    tool.send_signal(signal.SIGTERM)
    signalled_at = time.monotonic()
    try:
        stdout, stderr = tool.communicate(timeout=GRACE + SLACK)
    except subprocess.TimeoutExpired:
        tool.kill()
        tool.communicate()
        pytest.fail("SIGTERM did not end the session")
    took = time.monotonic() - signalled_at
    expected = b'{"type":"ended"}\n' if command[0] == "listen" else b""
    assert (tool.returncode, stdout, stderr) == (0, expected, b"")
    assert took <= GRACE + SLACK


# Many minutes of speech nobody reads, in seconds: the program with a small bound, on the path the
# release program takes at its own. The session stops by itself and keeps everything for the
# reader, however long past the stop's grace period it comes back.
@decoder_pace
def test_the_bound_of_waiting_lines_stops_the_session_and_keeps_them(pulse, stalled_at_the_bound):
    tool, read_end, _ = stalled_at_the_bound
    # While the speech plays: the first settled text reaches the bound.
    assert pulse.wait_for(lambda: not dictation_streams(pulse), timeout=15, interval=0.02), \
        "the microphone is still open"
    time.sleep(GRACE + SLACK)
    assert tool.poll() is None, "the process ended without waiting for the reader"
    lines = lines_after_filler(read_to_end(read_end))
    code = tool.wait(timeout=5)
    assert (code, tool.stderr.read(), lines[-1]) == (0, b"", '{"type":"ended"}')
    kept = sum(len(line) + 1 for line in lines if '"level"' not in line
               and '"isSettled":false' not in line)
    assert kept >= 100, lines
    assert any('"isSettled":true' in line for line in lines), lines
