#!/usr/bin/env python3
"""Word accuracy on more voices than the six clips: Debian's telephone prompts
(asterisk-core-sounds-en-g722, transcripts from asterisk-core-sounds-en) in a tuning set and a
held-out set of other prompt families, and other speakers (the librivox and goforward clips and
the cards clips of pocketsphinx-testdata, the speaker-test samples of alsa-utils), each decoded by
dictate's own recognizer (bench/voices/VoicesDriver.cpp: the worker, the PocketSphinx engine and
its memory of microphones) faster than real time, in three modes:

  first    every clip heard first in a fresh session on a microphone never heard before
  session  the clips of a set one after the other in one session, 1 s of silence apart
  second   every clip heard first in a fresh session on a microphone that an earlier session
           heard other speech on (the other clips of its recording; for the prompts, three
           prompts of the other prompt set)

Prints one table row per set and mode: words right, accuracy, settled texts (utterances) per
clip. With --recordings, instead: bench/pauses.py's reading and ten-minute programme, each
decoded in one session, with the utterances and the splits inside a sentence they make.
Usage: bench/voices.py --build build [--jobs 6] [--only first,session,second]
[--sets prompts-tuning,...] [--recordings]; scripts/deps test installs the speech."""

import argparse
import concurrent.futures
import gzip
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from words import word_errors, words_of  # noqa: E402

PROMPTS = pathlib.Path("/usr/share/asterisk/sounds/en")
PROMPT_TEXTS = pathlib.Path("/usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz")
TESTDATA = pathlib.Path("/usr/share/pocketsphinx/test/data")
SPEAKER_TEST = pathlib.Path("/usr/share/sounds/alsa")
# The prompt families tuned on; every other family is held out.
TUNING_FAMILIES = {"vm", "conf", "dir"}
EARLIER_PROMPTS = 3
NUMBERS = ("zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
           "fifteen sixteen seventeen eighteen nineteen twenty").split()


def said_words(text):
    """The words a transcript says, numbers up to twenty as they are spoken (the words are found
    here rather than by words.py, so that the sets stay the same when it changes)."""
    words = []
    for word in re.findall(r"[\w']+", text.replace("-", " ").lower()):
        words.append(NUMBERS[int(word)] if word.isdigit() and int(word) <= 20 else word)
    return words


class Clip:
    def __init__(self, name, source, said, recording):
        self.name, self.source, self.said, self.recording = name, source, said, recording
        self.raw = None


def prompts():
    tuning, held_out = [], []
    for line in gzip.decompress(PROMPT_TEXTS.read_bytes()).decode("utf-8", "replace").splitlines():
        match = re.fullmatch(r"([\w-]+): (.*)", line.strip())
        if not match or "[" in match.group(2) or "..." in match.group(2):
            continue
        name, text = match.groups()
        source = PROMPTS / f"{name}.g722"
        words = said_words(text)
        if not source.is_file() or not words or any(not w.isalpha() and "'" not in w
                                                     for w in words):
            continue
        clip = Clip(name, source, words, "prompts")
        (tuning if name.split("-")[0] in TUNING_FAMILIES else held_out).append(clip)
    return tuning, held_out


def other_speakers():
    clips = [Clip("goforward", TESTDATA / "goforward.raw", said_words("go forward ten meters"),
                  "goforward")]
    for line in (TESTDATA / "librivox" / "transcription").read_text().splitlines():
        match = re.fullmatch(r"<s> (.*) </s> \((.*)\)", line.strip())
        if match:
            clips.append(Clip(match.group(2)[-4:], TESTDATA / "librivox" / f"{match.group(2)}.wav",
                              said_words(match.group(1)), "librivox"))
    for line in (TESTDATA / "cards" / "cards.transcription").read_text().splitlines():
        match = re.fullmatch(r"<s> (.*) </s> \((.*)\)", line.strip())
        if match:
            clips.append(Clip("cards-" + match.group(2), TESTDATA / "cards" / f"{match.group(2)}.wav",
                              said_words(match.group(1)), "cards"))
    for path in sorted(SPEAKER_TEST.glob("*.wav")):
        if path.stem != "Noise":
            clips.append(Clip(path.stem, path, said_words(path.stem.replace("_", " ")), "alsa"))
    return clips


def convert(clip, folder):
    """16 kHz s16le mono, as the recognizer hears it."""
    clip.raw = folder / f"{clip.recording}-{clip.name}.raw"
    if clip.source.suffix == ".raw":
        shutil.copyfile(clip.source, clip.raw)
        return
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                    str(clip.source), "-ar", "16000", "-ac", "1", "-f", "s16le", str(clip.raw)],
                   check=True)


def run_units(driver, units, jobs):
    """Each unit a list of plan lines; the driver's answer lines for every unit, in order."""
    def run(chunk):
        plan = "".join(line + "\n" for unit in chunk for line in unit)
        done = subprocess.run([str(driver)], input=plan, capture_output=True, text=True,
                              check=True)
        return done.stdout.splitlines()
    chunks = [units[i::jobs] for i in range(jobs)]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        answers = list(pool.map(run, chunks))
    # Lines of a chunk come unit after unit; a unit's clip lines are its answers.
    by_path = {}
    for answer in answers:
        for line in answer:
            path, _, texts = line.partition("\t")
            if path != "end":
                by_path.setdefault(path, []).append(texts)
    return by_path


def score(clips, heard):
    said = sum(len(c.said) for c in clips)
    errors = settled = 0
    for clip in clips:
        texts = [t for t in heard[str(clip.raw)].pop(0).split(" | ") if t]
        settled += len(texts)
        errors += word_errors(clip.said, words_of(" ".join(texts)))
    return said - errors, said, settled


def recordings(driver):
    import clips as testdata
    import pauses
    clips = {clip.name: clip for clip in testdata.load_clips()}
    print("| recording | words right | accuracy | utterances | splits inside a sentence |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="dictate-voices-") as work:
        for name, make in (("reading", pauses.reading), ("long programme", pauses.long_programme)):
            samples, said, sentence_ends = make(clips)
            path = pathlib.Path(work) / f"{name.replace(' ', '-')}.raw"
            path.write_bytes(samples.tobytes())
            plan = f"session {work}/state mic\nclip {path}\nend\n"
            done = subprocess.run([str(driver)], input=plan, capture_output=True, text=True,
                                  check=True)
            texts = [t for line in done.stdout.splitlines() for t in line.split("\t", 1)[1].split(" | ") if t]
            utterances = [words_of(t) for t in texts]
            errors = word_errors(said, [w for u in utterances for w in u])
            print(f"| {name} | {len(said) - errors} of {len(said)} | "
                  f"{100 * (1 - errors / len(said)):.2f} % | {len(utterances)} | "
                  f"{pauses.splits_inside_sentences(utterances, said, sentence_ends)} |", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--only", default="first,session,second")
    parser.add_argument("--sets", default="prompts-tuning,prompts-held-out,other-speakers,librivox")
    parser.add_argument("--recordings", action="store_true")
    args = parser.parse_args()
    driver = pathlib.Path(args.build).resolve() / "bin" / "dictate-bench-voices"
    if args.recordings:
        recordings(driver)
        return
    tuning, held_out = prompts()
    others = other_speakers()
    sets = {"prompts-tuning": tuning, "prompts-held-out": held_out, "other-speakers": others,
            "librivox": [c for c in others if c.recording == "librivox"]}
    work = pathlib.Path(tempfile.mkdtemp(prefix="dictate-voices-"))
    try:
        for clip in tuning + held_out + others:
            convert(clip, work)
        states = 0

        def fresh():
            nonlocal states
            states += 1
            return work / f"state-{states}"

        def earlier(clip):
            if clip.recording == "prompts":
                other = held_out if clip in tuning else tuning
                return other[:EARLIER_PROMPTS]
            return [c for c in others if c.recording == clip.recording and c is not clip]

        print(f"{len(tuning)} tuning prompts ({sum(len(c.said) for c in tuning)} words), "
              f"{len(held_out)} held-out ({sum(len(c.said) for c in held_out)} words), "
              f"{len(others)} clips of other speakers ({sum(len(c.said) for c in others)} words)",
              file=sys.stderr)
        print("| set | mode | words right | accuracy | settled texts | clips |")
        print("|---|---|---|---|---|---|")
        for mode in args.only.split(","):
            for name in args.sets.split(","):
                clips = sets[name]
                started = time.monotonic()
                if mode == "first":
                    units = [[f"session {fresh()} mic", f"clip {c.raw}", "end"] for c in clips]
                elif mode == "session":
                    units = [[f"session {fresh()} mic", *[f"clip {c.raw}" for c in clips], "end"]]
                else:
                    units = []
                    for clip in clips:
                        before = earlier(clip)
                        if not before:
                            continue
                        state = fresh()
                        units.append([f"session {state} mic", *[f"clip {c.raw}" for c in before],
                                      "end", f"session {state} mic", f"clip {clip.raw}", "end"])
                heard = run_units(driver, units, 1 if mode == "session" else args.jobs)
                if mode == "second":
                    # The earlier session's answers come first for each clip heard in it.
                    for clip in clips:
                        if earlier(clip):
                            for c in earlier(clip):
                                heard[str(c.raw)].pop(0)
                    scored = [c for c in clips if earlier(c)]
                else:
                    scored = clips
                right, said, settled = score(scored, heard)
                print(f"| {name} | {mode} | {right} of {said} | {100 * right / said:.1f} % | "
                      f"{settled} | {len(scored)} |", flush=True)
                print(f"  {name} {mode}: {time.monotonic() - started:.0f} s", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
