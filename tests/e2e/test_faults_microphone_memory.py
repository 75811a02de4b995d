"""What a session remembers of its microphone must never leave it deaf: a mean edited far off is
refused or healed within three utterances, and a voice heard 30 dB quieter than the remembered
mean was learned from is heard about as well as a microphone never heard before would hear it."""

import array
import pathlib
import re

import pytest

import spoken_numbers
from fault_checks import GRACE, SLACK, assert_session_ended_whole
from pulse_server import read_wav, silence

AUDIO_SERVERS = ["pulseaudio", "pipewire"]
DATA = pathlib.Path("/usr/share/pocketsphinx/test/data")
GOFORWARD = DATA / "goforward.raw"
LIBRIVOX = DATA / "librivox"
# Words fewer than fresh states a clip may give after a stale mean, over the clips: a live
# decoding of one short clip may differ by a word or two from one run to the next.
WORDS_LOST = 1


def said():
    clips = {GOFORWARD: "go forward ten meters".split()}
    for line in (LIBRIVOX / "transcription").read_text().splitlines():
        text, name = re.fullmatch(r"<s> (.*) </s> \((.*)\)", line.strip()).groups()
        clips[LIBRIVOX / f"{name}.wav"] = text.split()
    return clips


SAID = said()


def pcm_of(clip, quieter_db=0):
    raw = read_wav(clip) if clip.suffix == ".wav" else clip.read_bytes()
    if not quieter_db:
        return raw
    samples = array.array("h")
    samples.frombytes(raw)
    factor = 10 ** (-quieter_db / 20)
    return array.array("h", (round(s * factor) for s in samples)).tobytes()


def words_right(said_words, text):
    """Words said less the edits that turn them into the words heard."""
    heard = spoken_numbers.words_of(text)
    row = list(range(len(heard) + 1))
    for i, word in enumerate(said_words, 1):
        diagonal, row[0] = row[0], i
        for j, other in enumerate(heard, 1):
            diagonal, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, diagonal + (word != other))
    return len(said_words) - row[-1]


def state_folder(pulse):
    base = pulse.env.get("XDG_STATE_HOME") or pathlib.Path(pulse.env["HOME"], ".local", "state")
    return pathlib.Path(base, "dictate")


def mean_file(pulse):
    [file] = [f for f in state_folder(pulse).iterdir() if f.name.startswith("cepstral-mean-")]
    return file


def session(start_dictate, pulse, mic, clips):
    """A session of en-US that hears each clip (raw PCM) with a pause after it, stopped once
    they have been heard. The settled texts with words, one per clip as a rule."""
    process = start_dictate(["listen", "en-US"], pulse.env)
    assert process.wait_for_event("listening", timeout=10)
    assert process.wait_until_model_loaded()
    for pcm in clips:
        mic.play(pcm + silence(1.5))
    mic.wait_until_played()
    heard = len(clips)
    pulse.wait_for(lambda: len(settled(process)) >= heard, timeout=GRACE + SLACK)
    process.close_stdin()
    assert_session_ended_whole(process, process.wait(timeout=GRACE + SLACK + 5))
    return settled(process)


def settled(process):
    return [e["text"] for e in process.of_kind("text") if e["isSettled"] and e["text"]]


def edit_energy(file, value):
    lines = file.read_text().splitlines()
    values = lines[4].split()
    assert values[0] == "mean" and len(values) == 14, lines
    values[1] = str(value)
    lines[4] = " ".join(values)
    file.write_text("\n".join(lines) + "\n")


@pytest.mark.plain_build_only(but=["95-pulseaudio"])
@pytest.mark.parametrize("energy", [95, 120, 190])
def test_a_mean_edited_far_off_heals_within_three_utterances(pulse, mic, start_dictate, energy):
    session(start_dictate, pulse, mic, [pcm_of(GOFORWARD)])
    edit_energy(mean_file(pulse), energy)

    texts = session(start_dictate, pulse, mic, [pcm_of(GOFORWARD)] * 3)

    assert any(words_right(SAID[GOFORWARD], text) == 4 for text in texts[:3]), texts
    # What the session learned replaced the edited mean.
    energy_now = float(mean_file(pulse).read_text().splitlines()[4].split()[1])
    assert abs(energy_now - 41) < 20, energy_now


QUIET_CLIPS = [GOFORWARD, LIBRIVOX / "sense_and_sensibility_01_austen_64kb-0880.wav",
               LIBRIVOX / "sense_and_sensibility_01_austen_64kb-0930.wav"]


# Words compared between sessions: a sanitizer build's slower decoder would compare searches.
@pytest.mark.plain_build_only(but=[])
def test_a_quieter_voice_after_a_remembered_mean_is_heard_as_by_a_fresh_state(
        pulse, mic, start_dictate):
    def forget():
        for file in state_folder(pulse).iterdir():
            file.unlink()

    quiet = [pcm_of(clip, quieter_db=30) for clip in QUIET_CLIPS]
    fresh = []
    for pcm in quiet:
        fresh += session(start_dictate, pulse, mic, [pcm])
        forget()
    # A real mean remembered, of the clips at their own level; then the input volume lowered.
    session(start_dictate, pulse, mic, [pcm_of(clip) for clip in SAID])
    stale = session(start_dictate, pulse, mic, quiet)

    assert len(fresh) == len(stale) == len(QUIET_CLIPS), (fresh, stale)
    right = [(words_right(SAID[clip], before), words_right(SAID[clip], after))
             for clip, before, after in zip(QUIET_CLIPS, fresh, stale)]
    assert sum(after for _, after in right) >= \
        sum(before for before, _ in right) - WORDS_LOST * len(QUIET_CLIPS), (fresh, stale)


@pytest.mark.plain_build_only(but=[])
def test_a_voice_turned_down_during_a_session_heals_within_three_utterances(
        pulse, mic, start_dictate):
    loud = [pcm_of(clip) for clip in QUIET_CLIPS]
    texts = session(start_dictate, pulse, mic, loud + [pcm_of(GOFORWARD, quieter_db=30)] * 3)

    assert len(texts) == len(loud) + 3, texts
    assert any(words_right(SAID[GOFORWARD], text) == 4 for text in texts[-3:]), texts
