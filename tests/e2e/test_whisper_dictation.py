"""Live dictation with whisper-tiny (a snapshot folder in DICTATE_TEST_WHISPER_TINY), chosen with
`dictate-models use`, on PulseAudio and on PipeWire: goforward's words grow and settle, no growing
text takes back a word it showed, a stop right after the phrase keeps its words, digital silence
gives none."""

import os
import pathlib
import subprocess

import pytest

import spoken_numbers
from conftest import DICTATE
from pulse_server import silence

AUDIO_SERVERS = ["pulseaudio", "pipewire"]
GOFORWARD = pathlib.Path("/usr/share/pocketsphinx/test/data/goforward.raw")
SANITIZER = os.environ.get("DICTATE_SANITIZER", "")
# The longest the tool may take from the end of its input to `ended`, and what a loaded machine
# may add to it.
GRACE = 1.5
SLACK = 1.5


@pytest.fixture
def whisper_env(pulse, tmp_path):
    """The session's environment, with whisper-tiny chosen as a user chooses it."""
    snapshot = os.environ.get("DICTATE_TEST_WHISPER_TINY")
    if not snapshot:
        pytest.skip("no model in DICTATE_TEST_WHISPER_TINY")
    env = dict(pulse.env, HF_HUB_CACHE=str(tmp_path / "hub"),
               XDG_CONFIG_HOME=str(tmp_path / "config"), XDG_DATA_HOME=str(tmp_path / "data"),
               XDG_DATA_DIRS=str(tmp_path / "none"))
    models = pathlib.Path(DICTATE).parent / "dictate-models"
    done = subprocess.run([str(models), "use", snapshot], env=env, capture_output=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    return env


def listen(start_dictate, env, mic):
    """A session that has heard a second of silence, in which whisper-tiny loads (a fifth of a
    second here): silence heard while it loads waits for it, and costs nothing to catch up on."""
    session = start_dictate(["listen", "en-US"], env)
    assert session.wait_for_event("listening", timeout=20) is not None, session.events
    mic.play(silence(1.0))
    mic.wait_until_played()
    return session


def texts(session):
    return [(e["text"], e["isSettled"]) for e in session.of_kind("text")]


def words_of(text):
    return spoken_numbers.words_of(text)


def end(session):
    closed_at = session.close_stdin()
    assert session.wait(timeout=GRACE + SLACK + 5) == 0
    assert session.events[-1]["type"] == "ended"
    assert session.stderr == b""
    return closed_at


@pytest.mark.plain_build_only(but=["pulseaudio"])
def test_the_words_grow_without_taking_one_back_and_settle(pulse, mic, whisper_env,
                                                           start_dictate):
    session = listen(start_dictate, whisper_env, mic)
    mic.play(silence(0.5) + GOFORWARD.read_bytes() + silence(1.5))
    mic.wait_until_played()
    assert pulse.wait_for(lambda: any(settled for _, settled in texts(session)), timeout=60)
    end(session)

    seen = texts(session)
    assert [text for text, settled in seen if settled] == ["Go forward 10 meters."], seen
    # Each text of the utterance keeps every word the one before it showed.
    for before, after in zip(seen, seen[1:]):
        assert words_of(after[0])[: len(words_of(before[0]))] == words_of(before[0]), seen
    if not SANITIZER:
        assert any(words_of(text) for text, settled in seen if not settled), seen


@pytest.mark.plain_build_only
def test_a_stop_right_after_the_phrase_keeps_its_words(pulse, mic, whisper_env, start_dictate):
    session = listen(start_dictate, whisper_env, mic)
    mic.play(GOFORWARD.read_bytes())
    mic.wait_until_played()
    closed_at = end(session)

    last = session.events[-2]
    assert last["type"] == "text" and last["isSettled"], session.events[-4:]
    assert words_of(last["text"]) == words_of("go forward ten meters"), [(e["type"], e.get("text"), round(e["_at"] - closed_at, 3)) for e in session.events if e["type"] != "level"]
    assert session.events[-1]["_at"] - closed_at <= GRACE + SLACK


@pytest.mark.plain_build_only
def test_ten_seconds_of_digital_silence_give_no_words(pulse, mic, whisper_env, start_dictate):
    session = listen(start_dictate, whisper_env, mic)
    mic.play(silence(10.0))
    mic.wait_until_played()
    end(session)

    assert [text for text, _ in texts(session) if text.strip()] == []
