"""The private server itself behaves as the other tests assume."""

import time

from pulse_server import silence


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
