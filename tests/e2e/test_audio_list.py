"""`dictate list`, and the start-up refusals that need no recognizer, against a real server."""

import os
import time

import pytest

from conftest import no_server_env, run_dictate
from fault_checks import SLACK
from pipewire_server import PipeWireServer

# The same cases on PulseAudio and on PipeWire (with WirePlumber and pipewire-pulse).
AUDIO_SERVERS = ["pulseaudio", "pipewire"]

# Non-ASCII, a quotation mark, a solidus and a tab: each must come out as JSON writes it.
TRICKY = 'Zwölf "Studio" / 🎤\tMic'


def test_list_gives_microphones_in_server_order_with_the_default_and_no_monitor(pulse):
    # pipewire-pulse keeps the backslashes of a quoted module argument, so a quotation mark cannot
    # reach a description there; the other characters still must come out as JSON writes them.
    tricky, written = TRICKY, 'Zwölf \\"Studio\\" \\/ 🎤\\tMic'
    if isinstance(pulse, PipeWireServer):
        tricky, written = TRICKY.replace('"', ""), "Zwölf Studio \\/ 🎤\\tMic"
    pulse.add_microphone("zeta", tricky)
    pulse.add_microphone("alpha", "Alpha Mic")
    pulse.set_default_source("alpha")

    done = run_dictate(["list"], pulse.env)

    assert done.returncode == 0
    assert done.stderr == b""
    assert done.lines == [
        f'[{{"id":"zeta","name":"{written}","isDefault":false}},'
        '{"id":"alpha","name":"Alpha Mic","isDefault":true}]'
    ]


def test_a_monitor_as_the_default_gives_no_default(pulse):
    pulse.add_microphone("desk", "Desk Mic")
    pulse.set_default_source("speakers.monitor")

    listed = run_dictate(["list"], pulse.env)
    listening = run_dictate(["listen", "en-US"], pulse.env)

    assert listed.events == [[{"id": "desk", "name": "Desk Mic", "isDefault": False}]]
    assert listening.events == [{"type": "problem", "problem": "no_microphone"},
                                {"type": "ended"}]
    assert listed.stderr == listening.stderr == b""
    assert listening.returncode == 0


def test_only_a_monitor_lists_nothing(pulse):
    assert pulse.default_source() == "speakers.monitor", pulse.server_log()
    done = run_dictate(["list"], pulse.env)
    assert (done.returncode, done.lines, done.stderr) == (0, ["[]"], b"")


@pytest.mark.parametrize("microphone_id", ["nope", "", "DESK", " desk", "desk "])
def test_an_id_of_no_connected_microphone_is_not_connected(pulse, microphone_id):
    pulse.add_microphone("desk", "Desk Mic")
    done = run_dictate(["listen", "en-US", microphone_id], pulse.env)
    assert done.returncode == 0
    assert done.stderr == b""
    assert done.events == [{"type": "problem", "problem": "not_connected"}, {"type": "ended"}]


def test_without_a_server_there_is_nothing_to_list_or_listen_to(tmp_path):
    env = no_server_env(tmp_path)
    listed = run_dictate(["list"], env)
    by_default = run_dictate(["listen", "en-US"], env)
    by_id = run_dictate(["listen", "en-US", "desk"], env)

    assert listed.lines == ["[]"]
    assert by_default.events == [{"type": "problem", "problem": "no_microphone"},
                                 {"type": "ended"}]
    assert by_id.events == [{"type": "problem", "problem": "not_connected"}, {"type": "ended"}]
    for done in (listed, by_default, by_id):
        assert (done.returncode, done.stderr) == (0, b"")


def test_a_hung_server_does_not_hang_the_tool(pulse, start_dictate):
    pulse.add_microphone("desk", "Desk Mic")
    pulse.pause()
    try:
        started = time.monotonic()
        listed = run_dictate(["list"], pulse.env)
        # stdin stays open, as an editor's does (a closed one would end the session first).
        listening = start_dictate(["listen", "en-US"], pulse.env)
        code = listening.wait(timeout=30)
        elapsed = time.monotonic() - started
    finally:
        pulse.resume()

    assert listed.lines == ["[]"]
    assert [{k: v for k, v in e.items() if k != "_at"} for e in listening.events] == [
        {"type": "problem", "problem": "no_microphone"}, {"type": "ended"}]
    # The tool bounds its wait for the server at a few seconds per command.
    assert elapsed < 15
    assert (code, listed.stderr, listening.stderr) == (0, b"", b"")


# `list` answers within 2 s whatever holds it up: a server that does not answer, or libpulse's own
# client configuration or cookie as a FIFO that nobody writes, where opening it blocks for good.
LIST_BOUND = 2.0


@pytest.mark.parametrize("held_by", ["server", "PULSE_CLIENTCONFIG", "PULSE_COOKIE"])
def test_list_answers_within_its_bound_whatever_holds_it_up(pulse, tmp_path, held_by):
    pulse.add_microphone("desk", "Desk Mic")
    env = dict(pulse.env)
    if held_by == "server":
        pulse.pause()
    else:
        fifo = tmp_path / "fifo"
        os.mkfifo(fifo)
        env[held_by] = str(fifo)
    try:
        started = time.monotonic()
        listed = run_dictate(["list"], env, timeout=LIST_BOUND + SLACK + 10)
        elapsed = time.monotonic() - started
    finally:
        pulse.resume()
    assert elapsed < LIST_BOUND + SLACK
    assert (listed.returncode, listed.lines, listed.stderr) == (0, ["[]"], b"")
