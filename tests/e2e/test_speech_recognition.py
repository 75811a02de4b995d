"""`dictate listen en-US` turning recorded human speech, played into a virtual microphone at
real-time pace, into text: growing texts, settled texts per utterance written as sentences,
accuracy against PocketSphinx's own command-line decoder on the same clip, the last words at stdin
close, silence and faint noise."""

import array
import os
import pathlib
import random
import re
import subprocess

import pytest

import spoken_numbers
from pulse_server import read_wav, silence

DATA = pathlib.Path("/usr/share/pocketsphinx/test/data")
LIBRIVOX = DATA / "librivox"
GOFORWARD = DATA / "goforward.raw"
NUMBERS = DATA / "numbers.raw"
# The longest the tool may take from the end of its input to `ended`, and what a loaded machine
# (or a sanitizer build) may add to it.
GRACE = 1.5
SLACK = 1.5
# How much worse than the reference decoder the session's settled text may be.
ACCURACY_MARGIN = 0.05
# Words of a growing text that a later text of its utterance changes, per word of its settled
# text: twice the worst the clips give, for a loaded machine.
REVISED_PER_SETTLED_WORD = 0.5

# Under ThreadSanitizer our side of the decoding runs many times slower than real time, so an
# utterance's final result can miss the grace period that the product promises for normal builds:
# the tests that time the decoder run in the other builds.
decoder_pace = pytest.mark.skipif(
    os.environ.get("DICTATE_SANITIZER") == "thread",
    reason="ThreadSanitizer slows decoding below real time")


def references():
    """Clip path -> the words spoken in it."""
    clips = {GOFORWARD: "go forward ten meters"}
    for line in (LIBRIVOX / "transcription").read_text().splitlines():
        match = re.fullmatch(r"<s> (.*) </s> \((.*)\)", line.strip())
        clips[LIBRIVOX / f"{match.group(2)}.wav"] = match.group(1)
    return clips


REFERENCES = references()


def white_noise(seconds, dbfs):
    """Gaussian white noise of that RMS level, as raw 16 kHz s16le mono; the same every run."""
    generator = random.Random(13)
    rms = 32768 * 10 ** (dbfs / 20)
    samples = array.array("h", (max(-32768, min(32767, round(generator.gauss(0, rms))))
                                for _ in range(int(seconds * 16000))))
    return samples.tobytes()


def pcm_of(clip):
    return read_wav(clip) if clip.suffix == ".wav" else clip.read_bytes()


def words_of(text):
    """The words of a text, letter case and punctuation aside and numbers read as words, so that
    the way a text is written can neither hide nor fake a change in what was recognized."""
    return spoken_numbers.words_of(text)


def word_errors(reference, hypothesis):
    """Levenshtein distance between the two word sequences."""
    ref, hyp = words_of(reference), words_of(hypothesis)
    row = list(range(len(hyp) + 1))
    for i, ref_word in enumerate(ref, 1):
        diagonal, row[0] = row[0], i
        for j, hyp_word in enumerate(hyp, 1):
            diagonal, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1,
                                           diagonal + (ref_word != hyp_word))
    return row[-1]


def accuracy(reference, hypothesis):
    return 1 - word_errors(reference, hypothesis) / len(words_of(reference))


def reference_decoding(clip):
    """The same decoder with the same passes as dictate's, reading the file, with PocketSphinx's
    default beams, wider than dictate's: the live path, capture and conversion included, and the
    narrower search must not hear worse."""
    done = subprocess.run(["pocketsphinx_continuous", "-infile", str(clip), "-fwdflat", "no",
                           "-bestpath", "no"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0
    return " ".join(done.stdout.split())


def test_word_accuracy_arithmetic():
    assert accuracy("a b c d", "a b c d") == 1
    assert accuracy("a b c d", "a x c") == 0.5
    assert accuracy("a b", "") == 0
    assert accuracy("a b", "a b c d") == 0
    assert accuracy("i can't go", "I can't, go.") == 1


def assert_written_as_sentences(session):
    """Every text with words starts with a capital and writes "I" so; a settled one also ends
    with a sentence mark (closing quotes, brackets and line breaks may follow it)."""
    for text, settled, _ in texts(session):
        if not words_of(text):
            continue
        first_letter = next(c for c in text if c.isalpha())
        assert first_letter.isupper(), text
        assert re.search(r"\bi\b|\bi'(m|ve|ll|d)\b", text) is None, text
        if settled:
            assert re.search(r"[.?!][\"\)\]]*\n*$", text), text


def listen(start_dictate, pulse):
    """A session that listens with its model in, so that the decoder keeps up from the first
    word: these tests time the decoding of speech, not the loading of the model."""
    session = start_dictate(["listen", "en-US"], pulse.env)
    assert session.wait_for_event("listening", timeout=20) is not None, session.events
    assert session.wait_until_model_loaded(), session.events
    return session


def common_start(earlier, later):
    same = 0
    while same < len(earlier) and same < len(later) and earlier[same] == later[same]:
        same += 1
    return same


def texts(session):
    return [(e["text"], e["isSettled"], e["_at"]) for e in session.of_kind("text")]


def settled_words(session):
    return " ".join(text for text, settled, _ in texts(session) if settled and text)


def end(session):
    closed_at = session.close_stdin()
    code = session.wait(timeout=GRACE + SLACK + 5)
    assert code == 0
    assert session.events[-1]["type"] == "ended"
    assert session.stderr == b""
    return closed_at


# Accuracy and pace are the plain build's to judge; a sanitizer build decodes one clip, the
# shortest, through the same paths.
@decoder_pace
@pytest.mark.parametrize("clip", sorted(REFERENCES), ids=lambda clip: clip.stem[-4:])
@pytest.mark.plain_build_only(but=["pulseaudio-ward"])
def test_speech_becomes_growing_then_settled_text_as_accurate_as_the_reference(
        pulse, mic, start_dictate, clip):
    session = listen(start_dictate, pulse)
    mic.play(silence(0.5) + pcm_of(clip) + silence(1.5))
    mic.wait_until_played()
    pulse.wait_for(lambda: any(settled for _, settled, _ in texts(session)), timeout=GRACE)
    end(session)

    seen = texts(session)
    first_settled = next(i for i, (_, settled, _) in enumerate(seen) if settled)
    growing = [len(text.split()) for text, _, _ in seen[:first_settled]]
    assert len(set(growing)) >= 2 and max(growing) > growing[0], seen
    # The growing text keeps the words it shows: few are revised later in the utterance (about
    # one in ten settled words on these clips; four for each settled word when every guess of
    # the decoder was shown), and no growing text repeats the one before it.
    shown = [text for text, _, _ in seen[:first_settled]]
    assert all(earlier != later for earlier, later in zip(shown, shown[1:])), seen
    utterance = [words_of(text) for text, _, _ in seen[:first_settled + 1]]
    revised = sum(len(earlier) - common_start(earlier, later)
                  for earlier, later in zip(utterance, utterance[1:]))
    assert revised <= REVISED_PER_SETTLED_WORD * max(1, len(utterance[-1])), seen
    assert_written_as_sentences(session)
    heard = settled_words(session)
    ours, theirs = accuracy(REFERENCES[clip], heard), accuracy(REFERENCES[clip],
                                                               reference_decoding(clip))
    assert ours >= theirs - ACCURACY_MARGIN, (heard, ours, theirs)


@decoder_pace
def test_every_utterance_is_settled_on_its_own(pulse, mic, start_dictate):
    session = listen(start_dictate, pulse)
    first, second = LIBRIVOX / "sense_and_sensibility_01_austen_64kb-0880.wav", GOFORWARD
    mic.play(pcm_of(first) + silence(2.0) + pcm_of(second) + silence(1.5))
    mic.wait_until_played()
    pulse.wait_for(lambda: len([1 for _, s, _ in texts(session) if s]) >= 2, timeout=GRACE)
    end(session)

    settled = [text for text, is_settled, _ in texts(session) if is_settled and text]
    assert len(settled) >= 2, texts(session)
    assert_written_as_sentences(session)
    # The second utterance's texts start afresh: they do not repeat the first one's words.
    assert "forward" in words_of(settled[-1]) and "young" not in words_of(settled[-1])
    # What the session learned of the microphone is left in the state folder of the test's own
    # home, for the next session on it: a few numbers, no sound.
    lines = remembered(pulse)
    assert lines[:2] == ["dictate cepstral mean 1", "microphone mic"], lines
    assert len(lines[4].split()) == 14


def extends_by_words(earlier, later):
    """Whether `later` shows all of `earlier` and more after it, none of its words grown ("Move 2"
    is no start of "Move 205")."""
    return later.startswith(earlier) and (
        not earlier or len(later) == len(earlier)
        or not (earlier[-1].isalnum() and later[len(earlier)].isalnum()))


@decoder_pace
@pytest.mark.plain_build_only
def test_a_growing_text_never_rewrites_the_numbers_it_shows(pulse, mic, start_dictate):
    session = listen(start_dictate, pulse)
    mic.play(silence(0.5) + pcm_of(NUMBERS) + silence(2.0) + pcm_of(GOFORWARD) + silence(1.5))
    mic.wait_until_played()
    pulse.wait_for(lambda: len([1 for _, s, _ in texts(session) if s]) >= 2, timeout=GRACE)
    end(session)

    seen = texts(session)
    assert any(any(c.isdigit() for c in text) for text, settled, _ in seen if settled), seen
    for (earlier, settled, _), (later, _, _) in zip(seen, seen[1:]):
        # A revision of the recognizer's may change the words shown; nothing else changes them,
        # however the number they say grows ("thirty" then "thirty three").
        said, next_said = words_of(earlier), words_of(later)
        if settled or common_start(said, next_said) < len(said):
            continue
        assert extends_by_words(earlier, later), seen


def remembered(pulse):
    """The lines of the one file in the state folder of the test's own home."""
    state = pathlib.Path(pulse.env["HOME"], ".local", "state", "dictate")
    [memory] = state.iterdir()
    assert memory.stat().st_size < 4096
    return memory.read_text().splitlines()


@decoder_pace
def test_closing_stdin_during_speech_delivers_its_final_text_before_ended(
        pulse, mic, start_dictate):
    session = listen(start_dictate, pulse)
    clip = LIBRIVOX / "sense_and_sensibility_01_austen_64kb-0870.wav"
    mic.play(pcm_of(clip)[: 16000 * 2 * 4])
    mic.wait_until_played()
    assert not any(settled for _, settled, _ in texts(session))
    closed_at = end(session)

    last = session.events[-2]
    assert last["type"] == "text" and last["isSettled"], session.events[-4:]
    assert len(words_of(last["text"])) >= 3
    assert_written_as_sentences(session)
    assert session.events[-1]["_at"] - closed_at <= GRACE + SLACK
    # The file of what the utterance taught is written after its text, yet it is there once the
    # process has ended.
    lines = remembered(pulse)
    assert lines[1] == "microphone mic" and float(lines[3].split()[1]) > 100, lines


def test_ten_seconds_of_silence_give_no_words(pulse, mic, start_dictate):
    session = listen(start_dictate, pulse)
    mic.play(silence(10.0))
    mic.wait_until_played()
    end(session)

    assert [text for text, _, _ in texts(session) if text.strip()] == []


@pytest.fixture(params=["idle", "every core busy"])
def machine_load(request):
    """The machine as it is, or with a process that never sleeps on every core dictate may use:
    a decoder left behind decodes differently, and that must not let noise through."""
    spinning = []
    if request.param != "idle":
        spinning = [subprocess.Popen(["sh", "-c", "while :; do :; done"])
                    for _ in os.sched_getaffinity(0)]
    try:
        yield request.param
    finally:
        for process in spinning:
            process.kill()
            process.wait()


# A busy machine changes the decoder's pace, not the paths a sanitizer build looks at.
@pytest.mark.plain_build_only(but=["idle-pulseaudio"])
def test_faint_steady_noise_gives_no_settled_text(pulse, mic, start_dictate, machine_load):
    # The microphone goes from digital silence to a steady hiss, as a muted one that is switched
    # on in a room with a fan.
    session = listen(start_dictate, pulse)
    mic.play(silence(1.0) + white_noise(30.0, -55))
    mic.wait_until_played()
    end(session)

    assert [text for text, settled, _ in texts(session) if settled and text.strip()] == []
