#!/usr/bin/python3
"""What the decoder's pause, second passes and search settings cost and give, on more speech than
one clip: a reading made of the clips in the book's order with the pauses a reader makes between
them, the ten-minute programme of the long tests (each clip in a 12 s slot of silence, ten times
over), and the six clips each decoded alone, as the benchmark's sessions hear them.
Each setting is decoded from the file by `pocketsphinx_continuous -infile`, the same library and
model that dictate drives, which ends an utterance where dictate does: when the voice activity
detector's pause has passed.

For each setting: word accuracy of all utterances against what was said; how many utterances;
how many of their boundaries fall inside a spoken sentence (every boundary ends a sentence once
settled text is formatted); CPU seconds per second of audio, and the user-space instructions
(`perf stat`) per second of audio without those of loading the model: the decoding work, which
unlike CPU seconds does not change with the machine's load. Progress on stderr, the table on
stdout."""

import argparse
import array
import concurrent.futures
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
    """The utterances heard, CPU seconds, and user-space instructions (perf stat)."""
    arguments = ["pocketsphinx_continuous", "-infile", str(path)]
    for key, value in setting.items():
        arguments += [f"-{key}", str(value)]
    with tempfile.NamedTemporaryFile(mode="r", suffix=".perf") as counted:
        started = os.times()
        output = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u", "-o",
                                 counted.name, "--"] + arguments,
                                capture_output=True, text=True, check=True).stdout
        ended = os.times()
        instructions = next(int(line.split(",")[0]) for line in counted.read().splitlines()
                            if "instructions" in line)
    cpu = (ended.children_user - started.children_user) + (ended.children_system
                                                           - started.children_system)
    return [words_of(line) for line in output.splitlines() if line.strip()], cpu, instructions


def decode_all(paths, setting):
    """The pieces of a recording decoded one after another, each by a fresh decoder (the six
    clips as the benchmark's sessions hear them), with the model load's instructions taken off."""
    utterances, cpu, instructions = [], 0.0, 0
    for path in paths:
        heard, seconds, counted = decode(path, setting)
        utterances += heard
        cpu += seconds
        instructions += counted - load_instructions(paths[0].parent, setting)
    return utterances, cpu, instructions


def load_instructions(work, setting, cache={}):
    """What loading the model and reading 0.2 s of silence take with a setting."""
    key = tuple(sorted(setting.items()))
    if key not in cache:
        silence = work / "silence.raw"
        if not silence.exists():
            silence.write_bytes(bytes(2 * RATE // 5))
        cache[key] = decode(silence, setting)[2]
    return cache[key]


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


NO_PASSES = {"vad_postspeech": 50, "fwdflat": "no", "bestpath": "no"}

SETTINGS = {
    "pause 50, both passes (the reference decoder's)": {"vad_postspeech": 50},
    "pause 40, both passes": {"vad_postspeech": 40},
    "pause 30, both passes": {"vad_postspeech": 30},
    "pause 50, no flat pass": {"vad_postspeech": 50, "fwdflat": "no"},
    "pause 50, no second passes (dictate before)": NO_PASSES,
    "pause 40, no second passes": {**NO_PASSES, "vad_postspeech": 40},
    "pause 30, no second passes": {**NO_PASSES, "vad_postspeech": 30},
    "pause 40, no flat pass": {"vad_postspeech": 40, "fwdflat": "no"},
}
# Less search per second of audio, each on top of pause 50 and no second passes with
# PocketSphinx's search defaults otherwise (the phone-loop lookahead runs 5 frames ahead, 30000
# active models a frame, a word beam of 1e-29, every word exit). dictate uses J.
for name, change in [
        ("no lookahead", {"pl_window": 0}),
        ("lookahead 3", {"pl_window": 3}),
        ("lookahead 7", {"pl_window": 7}),
        ("lookahead 10", {"pl_window": 10}),
        ("lookahead 15", {"pl_window": 15}),
        ("lookahead 10, weight 5", {"pl_window": 10, "pl_weight": 5}),
        ("lookahead 5, loop beams 1e-5", {"pl_beam": 1e-5, "pl_pbeam": 1e-5}),
        ("lookahead 10, loop beams 1e-5", {"pl_window": 10, "pl_beam": 1e-5, "pl_pbeam": 1e-5}),
        ("lookahead 5, loop beams 1e-20", {"pl_beam": 1e-20, "pl_pbeam": 1e-20}),
        ("beam 1e-40", {"beam": 1e-40, "pbeam": 1e-40}),
        ("beam 1e-35", {"beam": 1e-35, "pbeam": 1e-35}),
        ("beam 1e-30", {"beam": 1e-30, "pbeam": 1e-30}),
        ("word beam 1e-20", {"wbeam": 1e-20}),
        ("active models 10000", {"maxhmmpf": 10000}),
        ("active models 5000", {"maxhmmpf": 5000}),
        ("active models 3000", {"maxhmmpf": 3000}),
        ("word exits 20", {"maxwpf": 20}),
        ("word exits 10", {"maxwpf": 10}),
        ("top 3 Gaussians", {"topn": 3}),
        ("top 2 Gaussians", {"topn": 2}),
        ("scores every 2nd frame", {"ds": 2}),
        ("lookahead 5, weight 5", {"pl_weight": 5}),
        ("lookahead 3, weight 5", {"pl_window": 3, "pl_weight": 5}),
        ("lookahead 5, weight 8", {"pl_weight": 8}),
        ("word beam 1e-15", {"wbeam": 1e-15}),
        ("word beam 1e-25", {"wbeam": 1e-25}),
        ("word exits 5", {"maxwpf": 5}),
        ("active models 4000", {"maxhmmpf": 4000}),
        ("active models 7000", {"maxhmmpf": 7000}),
        ("beam 1e-45", {"beam": 1e-45, "pbeam": 1e-45}),
        ("A: active models 5000, word beam 1e-20", {"maxhmmpf": 5000, "wbeam": 1e-20}),
        ("B: A, word exits 10", {"maxhmmpf": 5000, "wbeam": 1e-20, "maxwpf": 10}),
        ("C: B, lookahead 5, weight 5",
         {"maxhmmpf": 5000, "wbeam": 1e-20, "maxwpf": 10, "pl_weight": 5}),
        ("D: B, top 3 Gaussians", {"maxhmmpf": 5000, "wbeam": 1e-20, "maxwpf": 10, "topn": 3}),
        ("E: C, top 3 Gaussians",
         {"maxhmmpf": 5000, "wbeam": 1e-20, "maxwpf": 10, "pl_weight": 5, "topn": 3}),
        ("F: active models 7000, word beam 1e-20, lookahead weight 5",
         {"maxhmmpf": 7000, "wbeam": 1e-20, "pl_weight": 5}),
        ("active models 3500", {"maxhmmpf": 3500}),
        ("G: active models 4000, lookahead 3", {"maxhmmpf": 4000, "pl_window": 3}),
        ("H: active models 5000, lookahead 3", {"maxhmmpf": 5000, "pl_window": 3}),
        ("I: active models 4000, word beam 1e-25, word exits 20",
         {"maxhmmpf": 4000, "wbeam": 1e-25, "maxwpf": 20}),
        ("J (now): G, word beam 1e-25, word exits 20",
         {"maxhmmpf": 4000, "pl_window": 3, "wbeam": 1e-25, "maxwpf": 20}),
        ("K: active models 4000, lookahead 10, weight 5",
         {"maxhmmpf": 4000, "pl_window": 10, "pl_weight": 5}),
]:
    SETTINGS[name] = {**NO_PASSES, **change}


def clip_pieces(clips, work):
    """The six clips, each its own file, and the words said in them."""
    paths, said = [], []
    for clip in clips.values():
        path = pathlib.Path(work) / f"clip-{clip.name}.raw"
        path.write_bytes(clip.pcm)
        paths.append(path)
        said += words_of(clip.said)
    return paths, said


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--long", action="store_true", help="also the ten-minute programme")
    parser.add_argument("--clips", action="store_true",
                        help="also the six clips, each decoded alone (the sessions' 75 words)")
    parser.add_argument("--no-reading", action="store_true", help="leave the reading out")
    parser.add_argument("--only", help="setting names separated by semicolons")
    parser.add_argument("--jobs", type=int, default=1,
                        help="decoders run at once (the instructions do not depend on it; "
                             "the CPU seconds do)")
    options = parser.parse_args()
    clips = {clip.name: clip for clip in load_clips()}
    settings = SETTINGS if not options.only else {
        k: v for k, v in SETTINGS.items() if k in options.only.split(";")}
    print("| recording | setting | word accuracy | utterances | splits inside a sentence | "
          "CPU s per audio s | decoding instructions per audio s |")
    print("|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="dictate-pauses-") as work:
        recordings = []  # (name, paths, seconds, said, sentence ends or None)
        if options.clips:
            paths, said = clip_pieces(clips, work)
            recordings.append(("clips", paths, sum(c.seconds for c in clips.values()), said,
                               None))
        named = [] if options.no_reading else [("reading", reading(clips))]
        if options.long:
            named.append(("long programme", long_programme(clips)))
        for name, (samples, said, sentence_ends) in named:
            path = pathlib.Path(work) / f"{name.replace(' ', '-')}.raw"
            path.write_bytes(samples.tobytes())
            recordings.append((name, [path], len(samples) / RATE, said, sentence_ends))
        tasks = [(recording, label, setting) for recording in recordings
                 for label, setting in settings.items()]

        def measure(task):
            (name, paths, seconds, said, sentence_ends), label, setting = task
            utterances, cpu, instructions = decode_all(paths, setting)
            heard = [word for utterance in utterances for word in utterance]
            correct = accuracy(word_errors(said, heard), len(said))
            inside = ("" if sentence_ends is None
                      else splits_inside_sentences(utterances, said, sentence_ends))
            print(f"[{time.strftime('%H:%M:%S')}] {name}, {label}: {utterances}",
                  file=sys.stderr, flush=True)
            return (f"| {name} ({seconds:.0f} s, {len(said)} words) | {label} | "
                    f"{correct * 100:.2f} % | {len(utterances)} | {inside} | "
                    f"{cpu / seconds:.3f} | {instructions / seconds / 1e6:.0f} M |")

        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            for row in pool.map(measure, tasks):
                print(row, flush=True)


if __name__ == "__main__":
    main()
