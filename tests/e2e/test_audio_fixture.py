"""The private server itself behaves as the other tests assume."""

import subprocess
import time

import pytest

from conftest import shard_of
from pulse_server import PulseServer, silence


def test_pipe_microphone_is_listed_with_its_description(pulse):
    mic = pulse.add_microphone("desk", 'Desk "Mic" / Zwölf 🎤')
    assert mic.name in [name for _, name in pulse.sources()]
    text = pulse.pactl("list", "sources")
    assert 'Description: Desk "Mic" / Zwölf 🎤' in text


def test_feeder_plays_clips_at_real_time_pace(pulse):
    mic = pulse.add_microphone("desk", "Desk")
    started = time.monotonic()
    mic.play(silence(0.5))
    assert mic.wait_until_played(timeout=5)
    assert time.monotonic() - started >= 0.3


def test_server_is_read_the_same_in_another_language(monkeypatch):
    """pactl translates its text into the user's language; what the tests read must not."""
    monkeypatch.setenv("LANG", "C.UTF-8")
    monkeypatch.setenv("LANGUAGE", "de")
    server = PulseServer()
    try:
        if "Standard" not in server.pactl("info"):  # a system installed without translations
            pytest.skip("pactl has no German translation here")
        server.add_microphone("desk", "Desk")
        server.set_default_source("desk")
        recorder = subprocess.Popen(["parec", "--device=desk"], env=server.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            desk = dict((name, index) for index, name in server.sources())["desk"]
            assert server.wait_for(lambda: server.source_outputs(), timeout=10)
            [stream] = server.source_outputs()
            assert (stream["source"], stream["properties"]["application.name"]) == (desk, "parec")
            assert server.default_source() == "desk"
        finally:
            recorder.kill()
            recorder.wait()
    finally:
        server.stop()


def test_the_shards_of_a_file_hold_each_case_once():
    cases = list(range(7))
    assert sorted(shard_of(cases, "0/2") + shard_of(cases, "1/2")) == cases
    assert shard_of(cases, "0/1") == cases
    for wrong in ("2/2", "-1/2", "1/0", "0/0", "1", "a/b", "0/2/3", ""):
        with pytest.raises(pytest.UsageError):
            shard_of(cases, wrong)
