#!/usr/bin/python3
"""What the decoder's pause and second passes cost and give, on more speech than one clip: a
reading made of the clips in the book's order with the pauses a reader makes between them, and
the ten-minute programme of the long tests (each clip in a 12 s slot of silence, ten times over).
Each setting is decoded from the file by `pocketsphinx_continuous -infile`, the same library and
model that dictate drives, which ends an utterance where dictate does: when the voice activity
detector's pause has passed.

For each setting: word accuracy of all utterances against what was said; how many utterances;
how many of their boundaries fall inside a spoken sentence (every boundary ends a sentence once
settled text is formatted); CPU seconds per second of audio. Progress on stderr, the table on
stdout."""

import argparse
import array
import itertools
import os
import pathlib
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from clips import RATE, load_clips  # noqa: E402
from words import accuracy, alignment, word_errors, words_of  # noqa: E402

# The book's order, and whether a sentence ends with the clip (0880 runs on into 0890, "…young
# man, unless…", and 0920 into 0930, "…than he was:—he might even…").
READING = [("goforward", True), ("0870", True), ("0880", False), ("0890", True),
           ("0920", False), ("0930", True)]
# Pauses between clips, counted from the end of one clip's speech to the start of the next's: a
# reader's comma and sentence pauses.
PAUSE_IN_SENTENCE = 0.45
PAUSE_AFTER_SENTENCE = 1.0
SLOT_SECONDS = 12
LONG_REPEATS = 10


def quietest_window(samples, width=RATE // 10):
    """The quietest 100 ms of a clip: its room tone, to fill the pauses with."""
    best, quietest = 0, None
    for start in range(0, len(samples) - width, width // 2):
        energy = sum(s * s for s in samples[start:start + width])
        if quietest is None or energy < quietest:
            best, quietest = start, energy
    return samples[best:best + width]


def room_tone(tone, seconds):
    count = int(seconds * RATE)
    return array.array("h", itertools.islice(itertools.cycle(tone), count))


def speech_start(clip):
    """Seconds from the clip's start to its first voiced 20 ms, as clip.speech_end finds its end."""
    samples = array.array("h", clip.pcm)
    window = RATE // 50
    levels = [sum(s * s for s in samples[i:i + window])
              for i in range(0, len(samples) - window, window)]
    floor = max(levels) * 10 ** (-25 / 10)  # energies: 25 dB below the loudest window
    return next(i for i, level in enumerate(levels) if level > floor) * window / RATE


def reading(clips):
    """The reading as samples, the words said, and after which word positions a sentence ends."""
    samples, said, sentence_ends = array.array("h"), [], set()
    for index, (name, ends_sentence) in enumerate(READING):
        clip = clips[name]
        pcm = array.array("h", clip.pcm)
        samples += pcm
        said += words_of(clip.said)
        if ends_sentence:
            sentence_ends.add(len(said) - 1)
        if index + 1 < len(READING):
            following = clips[READING[index + 1][0]]
            pause = PAUSE_AFTER_SENTENCE if ends_sentence else PAUSE_IN_SENTENCE
            trailing = clip.seconds - clip.speech_end
            gap = max(0.0, pause - trailing - speech_start(following))
            samples += room_tone(quietest_window(pcm), gap)
    return samples, said, sentence_ends


def long_programme(clips):
    """The long tests' programme: each librivox clip in a 12 s slot, the rest digital silence."""
    samples, said, sentence_ends = array.array("h"), [], set()
    for _ in range(LONG_REPEATS):
        for name, ends_sentence in READING[1:]:
            clip = clips[name]
            samples += array.array("h", clip.pcm)
            samples += array.array("h", bytes(2 * int((SLOT_SECONDS - clip.seconds) * RATE)))
            said += words_of(clip.said)
            if ends_sentence:
                sentence_ends.add(len(said) - 1)
    return samples, said, sentence_ends


def decode(path, setting):
    arguments = ["pocketsphinx_continuous", "-infile", str(path)]
    for key, value in setting.items():
        arguments += [f"-{key}", str(value)]
    started = os.times()
    output = subprocess.run(arguments, capture_output=True, text=True, check=True).stdout
    ended = os.times()
    cpu = (ended.children_user - started.children_user) + (ended.children_system
                                                           - started.children_system)
    return [words_of(line) for line in output.splitlines() if line.strip()], cpu


def splits_inside_sentences(utterances, said, sentence_ends):
    """Boundaries between utterances with no sentence end between the last said word the one
    utterance matched and the first the next one matched (each utterance's words aligned with
    what was said)."""
    heard = [word for utterance in utterances for word in utterance]
    owner = [i for i, utterance in enumerate(utterances) for _ in utterance]
    matched_said = {}  # utterance -> said positions its words matched
    for i, j in alignment(said, heard):
        matched_said.setdefault(owner[j], []).append(i)
    inside = 0
    for utterance in range(len(utterances) - 1):
        before = matched_said.get(utterance)
        after = next((matched_said[u] for u in range(utterance + 1, len(utterances))
                      if u in matched_said), None)
        if not before or not after:
            continue
        if not any(before[-1] <= end < after[0] for end in sentence_ends):
            inside += 1
    return inside


SETTINGS = {
    "today: pause 50, both passes": {"vad_postspeech": 50},
    "pause 40, both passes": {"vad_postspeech": 40},
    "pause 30, both passes": {"vad_postspeech": 30},
    "pause 50, no flat pass": {"vad_postspeech": 50, "fwdflat": "no"},
    "pause 50, no second passes": {"vad_postspeech": 50, "fwdflat": "no", "bestpath": "no"},
    "pause 40, no second passes": {"vad_postspeech": 40, "fwdflat": "no", "bestpath": "no"},
    "pause 30, no second passes": {"vad_postspeech": 30, "fwdflat": "no", "bestpath": "no"},
    "pause 40, no flat pass": {"vad_postspeech": 40, "fwdflat": "no"},
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--long", action="store_true", help="also the ten-minute programme")
    parser.add_argument("--only", help="setting names separated by semicolons")
    options = parser.parse_args()
    clips = {clip.name: clip for clip in load_clips()}
    recordings = [("reading", reading(clips))]
    if options.long:
        recordings.append(("long programme", long_programme(clips)))
    settings = SETTINGS if not options.only else {
        k: v for k, v in SETTINGS.items() if k in options.only.split(";")}
    print("| recording | setting | word accuracy | utterances | splits inside a sentence | "
          "CPU s per audio s |")
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="dictate-pauses-") as work:
        for name, (samples, said, sentence_ends) in recordings:
            path = pathlib.Path(work) / f"{name.replace(' ', '-')}.raw"
            path.write_bytes(samples.tobytes())
            seconds = len(samples) / RATE
            for label, setting in settings.items():
                utterances, cpu = decode(path, setting)
                heard = [word for utterance in utterances for word in utterance]
                correct = accuracy(word_errors(said, heard), len(said))
                inside = splits_inside_sentences(utterances, said, sentence_ends)
                print(f"[{time.strftime('%H:%M:%S')}] {name}, {label}: {utterances}",
                      file=sys.stderr, flush=True)
                print(f"| {name} ({seconds:.0f} s, {len(said)} words) | {label} | "
                      f"{correct * 100:.2f} % | {len(utterances)} | {inside} | "
                      f"{cpu / seconds:.3f} |", flush=True)


if __name__ == "__main__":
    main()
