#!/usr/bin/env python3
"""Whisper's 30-s window in a live session: two passages of 40 to 50 s of real speech, each one
utterance (each piece's own lead and trail cut to `--gap` s of its room tone, so that no pause
ends it): the five librivox sentences of bench/clips.py and then the longest held-out telephone
prompts of bench/voices.py (about as long), and the same in the other order, so that the cut
falls in each voice. Dictated in real `dictate listen` sessions as bench/whisper_live.py starts
them; the same pieces, each followed by 1 s of silence, are the same speech in shorter
utterances. Figures: the words right of each, the settled texts, and at each place where one
settled text ends and the next begins, the words around it against what was said (a word
dropped or repeated at a cut shows there), and the words the growing text had shown past it:
how many vanished (not shown again within 0.2 s of the settled text) and when all were shown
again.

    bench/whisper_window.py --build build [--models base,tiny] [--cpus 8,9] [--runs 1]

Models come from the hub cache ($HF_HUB_CACHE), offline. See README.md ("Whisper live")."""

import argparse
import array
import os
import pathlib
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from clips import RATE, WINDOW, SPEECH_WITHIN_DB, load_clips  # noqa: E402
from context import log  # noqa: E402
import voices  # noqa: E402
from whisper_live import Model, Sessions, live_audio  # noqa: E402
from words import alignment, word_errors, words_of  # noqa: E402

AROUND = 3  # words each side of a boundary
PROMPT_SECONDS = 22  # of the prompts' speech, about as much as the librivox sentences'
PROMPT_LONGEST = 8  # seconds: longer prompts are menus
SHOWN_AGAIN_SECONDS = 0.2  # after a settled text: the next task's first text comes within it


def voiced(pcm):
    """(first, last + 1) sample of the windows within SPEECH_WITHIN_DB of the loudest."""
    samples = array.array("h", pcm)
    levels = [sum(s * s for s in samples[at:at + WINDOW]) / WINDOW
              for at in range(0, len(samples) - WINDOW + 1, WINDOW)]
    floor = max(levels) * 10 ** (-SPEECH_WITHIN_DB / 10)
    loud = [i for i, level in enumerate(levels) if level > floor]
    return loud[0] * WINDOW, (loud[-1] + 1) * WINDOW


class Piece:
    def __init__(self, pcm, said):
        self.pcm, self.said = pcm, said


def trimmed(piece, gap):
    """`piece` cut to `gap` s of its own sound either side of its speech."""
    keep = int(gap * RATE)
    first, last = voiced(piece.pcm)
    return piece.pcm[2 * max(0, first - keep):2 * min(len(piece.pcm) // 2, last + keep)]


def pieces(work):
    """The librivox sentences, and the longest held-out prompts, one voice each."""
    librivox = [Piece(c.pcm, c.said) for c in load_clips() if c.name != "goforward"]
    _, held_out = voices.prompts()
    prompts, seconds, said = [], 0.0, ""
    for clip in sorted(held_out, key=lambda c: (-len(c.said), c.name)):
        # A phrase said twice would measure the loop guard (Decoding.cpp), not the cut.
        if any(" ".join(clip.said[i:i + 4]) in said for i in range(len(clip.said) - 3)):
            continue
        voices.convert(clip, pathlib.Path(work))
        pcm = clip.raw.read_bytes()
        first, last = voiced(pcm)
        # A menu's pauses would end the utterance.
        if last - first > PROMPT_LONGEST * RATE:
            continue
        said += " " + " ".join(clip.said)
        prompts.append(Piece(pcm, " ".join(clip.said)))
        seconds += (last - first) / RATE
        if seconds >= PROMPT_SECONDS:
            break
    return librivox, prompts


def session(sessions, context, pcm, seconds):
    microphone = context.microphone
    dictation = sessions.start_listening(context)
    if dictation is None:
        return None
    played = time.monotonic()
    microphone.play(pcm + bytes(2 * RATE))
    microphone.wait_until_played()
    # The last settled text comes after the speech; then the session is stopped.
    dictation.wait_for(lambda at, e: e.get("type") == "text" and e.get("isSettled")
                       and at >= played + seconds, timeout=10)
    Sessions.end(dictation)
    settled = [(at - played, e["text"]) for at, e in dictation.events
               if e.get("type") == "text" and e.get("isSettled")]
    texts = [(at - played, e["text"], bool(e.get("isSettled"))) for at, e in dictation.events
             if e.get("type") == "text"]
    return settled, texts


def shown_past_cuts(texts):
    """For each settled text but the last: the words the growing text before it showed past its
    words, how many of those the texts shown within SHOWN_AGAIN_SECONDS after it do not begin with
    (vanished), and the seconds until a text shows them all again (none when none does)."""
    found, shown = [], []
    last = max((i for i, (_, _, settled) in enumerate(texts) if settled), default=-1)
    for i, (at, text, settled) in enumerate(texts):
        if not settled:
            shown = words_of(text)
            continue
        if i == last:
            break
        past = shown[len(words_of(text)):]
        shown = []
        if not past:
            continue
        later = [(t - at, words_of(x)) for t, x, _ in texts[i + 1:]]
        soon = [words for t, words in later if t <= SHOWN_AGAIN_SECONDS]
        kept = 0
        if soon:
            while kept < min(len(past), len(soon[-1])) and past[kept] == soon[-1][kept]:
                kept += 1
        back = next((t for t, words in later if words[:len(past)] == past), None)
        found.append({"past": " ".join(past), "vanished": len(past) - kept, "back": back})
    return found


def boundaries(said, texts):
    """For each place between two settled texts: the words around it, heard and said, and the
    errors between them."""
    heard, ends = [], []
    for text in texts:
        heard += words_of(text)
        ends.append(len(heard))
    pairs = alignment(said, heard)
    found = []
    for end in ends[:-1]:
        lo, hi = max(0, end - AROUND), min(len(heard), end + AROUND)
        inside = [i for i, j in pairs if lo <= j < hi]
        before = [i for i, j in pairs if j < lo]
        after = [i for i, j in pairs if j >= hi]
        first = inside[0] if inside else (before[-1] + 1 if before else 0)
        last = inside[-1] + 1 if inside else (after[0] if after else len(said))
        found.append({"heard": " ".join(heard[lo:end]) + " | " + " ".join(heard[end:hi]),
                      "said": " ".join(said[first:last]),
                      "errors": word_errors(said[first:last], heard[lo:hi])})
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, default=HERE.parent / "build")
    parser.add_argument("--models", default="base,tiny")
    parser.add_argument("--cpus", default="8,9")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--gap", type=float, default=0.15,
                        help="seconds of each sentence's own sound kept either side")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        librivox, prompts = pieces(work)
    passages = {"librivox then prompts": librivox + prompts,
                "prompts then librivox": prompts + librivox}
    log(f"window: CPUs {args.cpus}; load average {os.getloadavg()}")
    for name in args.models.split(","):
        model = Model(name)
        sessions = Sessions(args.build, model, args.cpus)
        with live_audio(args.build) as context:
            for run in range(args.runs):
                for title, passage in passages.items():
                    said = words_of(" ".join(p.said for p in passage))
                    long_pcm = b"".join(trimmed(p, args.gap) for p in passage)
                    short_pcm = b"".join(p.pcm + bytes(2 * RATE) for p in passage)
                    for label, pcm in (("one utterance", long_pcm),
                                       ("shorter utterances", short_pcm)):
                        heard = session(sessions, context, pcm, len(pcm) / 2 / RATE)
                        if heard is None:
                            print(f"- {model.label} {title}, {label}: no session")
                            continue
                        settled, shown = heard
                        texts = [t for _, t in settled]
                        errors = word_errors(said, words_of(" ".join(texts)))
                        print(f"- {model.label} {title} ({len(long_pcm) / 2 / RATE:.1f} s), "
                              f"{label} (run {run + 1}): {len(said) - errors} of {len(said)} "
                              f"words right ({errors} errors), {len(texts)} settled texts at "
                              f"{', '.join(f'{at:.1f}' for at, _ in settled)} s")
                        if label == "one utterance":
                            for text in texts:
                                print(f"    - {text}")
                            for b in boundaries(said, texts):
                                print(f"    - boundary: {b['heard']} (said: {b['said']}): "
                                      f"{b['errors']} errors")
                            for c in shown_past_cuts(shown):
                                back = "never" if c["back"] is None else f"{c['back']:.2f} s"
                                print(f"    - shown past the cut: {c['past']}: "
                                      f"{c['vanished']} of {len(c['past'].split())} vanished, "
                                      f"all shown again after {back}")
                        sys.stdout.flush()
    print(f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
