"""Fault matrix, what the parent leaves the process: a standard descriptor closed before exec, and
a limit on open descriptors that leaves room for little or nothing beyond them."""

import json
import os
import resource
import signal
import subprocess
import time

import pytest

from conftest import DICTATE, SANITIZER, assert_protocol_lines
from fault_checks import (GRACE, SLACK, assert_ended_whole, assert_no_stream_left,
                          dictation_streams)

AUDIO_SERVERS = ["pulseaudio", "pipewire"]


def spawn(pulse, closed=None, descriptors=None):
    """dictate listen en-US with stdin, stdout and stderr pipes, but for the descriptor `closed`,
    which the child closes before exec, and with at most `descriptors` open files."""
    def prepare():
        if closed is not None:
            os.close(closed)
        if descriptors is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
    return subprocess.Popen([DICTATE, "listen", "en-US"], env=pulse.env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=prepare)


def finish(process, timeout, close_stdin=True):
    """Status, events and stderr once the process ends; stdin is closed first, or left open for
    the process's own stop."""
    if close_stdin:
        out, err = process.communicate(b"", timeout=timeout)
    else:
        out, err = process.stdout.read(), process.stderr.read()
        process.wait(timeout=timeout)
    assert_protocol_lines(out)
    return process.returncode, [json.loads(line) for line in out.splitlines()], err


def test_a_stdin_closed_before_exec_ends_the_session_at_once(pulse, desk):
    started = time.monotonic()
    code, events, err = finish(spawn(pulse, closed=0), GRACE + SLACK + 10)
    assert time.monotonic() - started < GRACE + SLACK
    assert (code, events, err) == (0, [{"type": "ended"}], b"")


# A stdout or stderr closed before exec must not take the stop signals' own pipe: the first
# SIGTERM once the session captures is an orderly stop, every time.
@pytest.mark.parametrize("closed", [1, 2], ids=["stdout", "stderr"])
def test_a_stop_signal_is_honoured_with_a_descriptor_closed_before_exec(pulse, desk, closed):
    for _ in range(3):
        process = spawn(pulse, closed=closed)
        try:
            assert pulse.wait_for(lambda: dictation_streams(pulse), timeout=20)
            process.send_signal(signal.SIGTERM)
            signalled = time.monotonic()
            code, events, err = finish(process, GRACE + SLACK + 10, close_stdin=False)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        assert time.monotonic() - signalled < GRACE + SLACK
        if closed == 1:
            assert (code, events, err) == (0, [], b"")
        else:
            assert_ended_whole(code, events, err)
            assert events[0]["type"] == "listening", events
        assert_no_stream_left(pulse)


# From no room beyond the standard descriptors and the stop signals' pipe, through a connection
# to the server without room for the capture's own machinery, to room for capture but not for
# the speech model: every session ends whole, nothing reaches stderr.
# UBSan checks a vtable pointer by reading memory through a pipe of its own: without a descriptor
# for it, every such check fails, and the ASan+UBSan build stops on a fault that is not there.
@pytest.mark.skipif(SANITIZER == "address", reason="UBSan's own checks need a free descriptor")
@pytest.mark.parametrize("descriptors", [5, 8, 12, 13, 14, 16, 20])
def test_a_tight_limit_on_descriptors_ends_the_session_whole(pulse, desk, descriptors):
    process = spawn(pulse, descriptors=descriptors)
    time.sleep(1.0)
    code, events, err = finish(process, GRACE + SLACK + 20)
    if SANITIZER:
        # Those builds keep stderr for their reports, and the audio library's complaints go there.
        assert b"Sanitizer" not in err, err
        err = b""
    assert_ended_whole(code, events, err, ...)
    assert_no_stream_left(pulse)


def catches(pid, sent):
    """Whether the process has its own handler for `sent` yet."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) >> (sent - 1) & 1 == 1
    except FileNotFoundError:
        pass
    return False


# A refusal that start-up settles at once comes before any stop: a stop from the first moment
# (stdin already at its end, or SIGTERM as soon as the process catches it) never leaves `ended`
# without the refusal's problem. Many short runs, bounded in time, to meet the race if there is one.
@pytest.mark.plain_build_only(but=("pulseaudio-stdin", "pulseaudio-SIGTERM"))
@pytest.mark.parametrize("stop", ["stdin", "SIGTERM"])
def test_a_stop_at_the_start_never_hides_a_refusal(pulse, desk, stop):
    deadline = time.monotonic() + 20
    for _ in range(30):
        if time.monotonic() > deadline:
            break
        process = subprocess.Popen([DICTATE, "listen", "xx-XX"], env=pulse.env,
                                   stdin=subprocess.DEVNULL if stop == "stdin" else subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if stop == "SIGTERM":
            while process.poll() is None and not catches(process.pid, signal.SIGTERM):
                time.sleep(0.0005)
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        code, events, err = finish(process, GRACE + SLACK + 10, close_stdin=False)
        assert_ended_whole(code, events, err, "language_unavailable")
