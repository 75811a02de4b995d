#!/usr/bin/env python3
"""What a remembered cepstral mean does to the next session on its microphone, decoded by
dictate's own recognizer (bench/voices/VoicesDriver.cpp) from the clips of pocketsphinx-testdata:

  fresh     each clip, 30 dB quieter, heard by a session on a microphone never heard before
  stale     the six clips heard at their own level in one session, then each clip 30 dB quieter
            three times over in the next session on that microphone: the input volume lowered
  changed   the six clips at their own level, then each 30 dB quieter three times over, in one
            session: the input volume lowered while it runs
  far-off   the same first session, then the first coefficient (energy) of the remembered mean
            edited to each of FAR_OFF, and goforward heard three times in the next session

Prints words right per utterance of each. Usage: bench/microphone_memory.py --build build"""

import argparse
import array
import pathlib
import re
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from words import word_errors, words_of  # noqa: E402

TESTDATA = pathlib.Path("/usr/share/pocketsphinx/test/data")
FAR_OFF = [60, 75, 95, 120, 190]
QUIETER_DB = 30


def clips():
    """(name, raw samples, words said) of goforward and the librivox clips."""
    found = [("goforward", (TESTDATA / "goforward.raw").read_bytes(),
              "go forward ten meters".split())]
    said = {}
    for line in (TESTDATA / "librivox" / "transcription").read_text().splitlines():
        text, name = re.match(r"<s> (.*) </s> \((.*)\)", line).groups()
        said[name] = text.split()
    for name in sorted(said):
        with wave.open(str(TESTDATA / "librivox" / f"{name}.wav")) as clip:
            found.append((name[-4:], clip.readframes(clip.getnframes()), said[name]))
    return found


def quieter(raw, db):
    samples = array.array("h")
    samples.frombytes(raw)
    factor = 10 ** (-db / 20)
    return array.array("h", (round(s * factor) for s in samples)).tobytes()


def decode(driver, plan):
    """The settled texts of each `clip` line of the plan, in order."""
    done = subprocess.run([driver], input="".join(plan), capture_output=True, text=True,
                          check=True)
    return [line.split("\t", 1)[1] for line in done.stdout.splitlines()
            if not line.startswith("end\t")]


def right(said, text):
    heard = words_of(text)
    return len(said) - word_errors(said, heard) if heard else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=pathlib.Path, required=True)
    args = parser.parse_args()
    driver = str(args.build / "bin" / "dictate-bench-voices")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        loud, quiet = {}, {}
        for name, raw, said in clips():
            loud[name] = work / f"{name}.raw"
            loud[name].write_bytes(raw)
            quiet[name] = work / f"quiet-{name}.raw"
            quiet[name].write_bytes(quieter(raw, QUIETER_DB))
        said = {name: words for name, _, words in clips()}
        first_session = [f"clip {loud[name]}\n" for name in loud] + ["end\n"]

        def remembered(state):
            decode(driver, [f"session {state} mic\n", *first_session])
            return next(state.iterdir())

        total = {"fresh": 0, "stale 1": 0, "stale 2": 0, "stale 3": 0, "said": 0}
        print("| clip | words | fresh | stale: 1st, 2nd, 3rd utterance |")
        print("|---|---|---|---|")
        for name in loud:
            fresh = decode(driver, [f"session {work / ('fresh-' + name)} mic\n",
                                    f"clip {quiet[name]}\n", "end\n"])
            state = work / f"stale-{name}"
            remembered(state)
            stale = decode(driver, [f"session {state} mic\n",
                                    *[f"clip {quiet[name]}\n"] * 3, "end\n"])
            counts = [right(said[name], text) for text in stale]
            total["fresh"] += right(said[name], fresh[0])
            for i, count in enumerate(counts, 1):
                total[f"stale {i}"] += count
            total["said"] += len(said[name])
            print(f"| {name} | {len(said[name])} | {right(said[name], fresh[0])} | "
                  f"{', '.join(map(str, counts))} |")
        print(f"| all | {total['said']} | {total['fresh']} | "
              f"{total['stale 1']}, {total['stale 2']}, {total['stale 3']} |")
        print()
        total = [0, 0, 0]
        print("| clip | changed in a session: 1st, 2nd, 3rd utterance |")
        print("|---|---|")
        for name in loud:
            heard = decode(driver, [f"session {work / ('changed-' + name)} mic\n",
                                    *first_session[:-1], *[f"clip {quiet[name]}\n"] * 3,
                                    "end\n"])[-3:]
            counts = [right(said[name], text) for text in heard]
            total = [a + b for a, b in zip(total, counts)]
            print(f"| {name} | {', '.join(map(str, counts))} |")
        print(f"| all | {', '.join(map(str, total))} |")
        print()
        print("| energy remembered | goforward's words right: 1st, 2nd, 3rd utterance |")
        print("|---|---|")
        for energy in FAR_OFF:
            state = work / f"far-{energy}"
            file = remembered(state)
            lines = file.read_text().splitlines()
            values = lines[4].split()
            values[1] = str(energy)
            lines[4] = " ".join(values)
            file.write_text("\n".join(lines) + "\n")
            heard = decode(driver, [f"session {state} mic\n",
                                    *[f"clip {loud['goforward']}\n"] * 3, "end\n"])
            counts = [right(said["goforward"], text) for text in heard]
            print(f"| {energy} | {', '.join(map(str, counts))} |")


if __name__ == "__main__":
    main()
