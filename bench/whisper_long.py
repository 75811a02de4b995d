#!/usr/bin/env python3
"""Whisper live over a long session: one real `dictate listen en-US` session with a chosen model
on a private PulseAudio server with a pipe-source microphone (as bench/whisper_live.py's), pinned
to `--cpus`, hearing real human speech for `--minutes`:

  first the ten-minute programme of bench/voices.py --recordings (the five librivox clips each in
  a 12 s slot of digital silence, ten times over), then, until the end, the six clips and the
  English telephone prompts (asterisk-core-sounds-en-g722) one after the other, 1.5 s apart,
  with 20 s of silence after every tenth.

Every `--sample` seconds it reads the process's VmRSS, RssAnon and RssFile (/proc/PID/status) and
its user + system CPU time. At the end: the resident size at 1, 10, 20 and 30 minutes (or the
last sample), its growth per 10 minutes after the first five (a least-squares line), the CPU per
audio second of each stretch, and the loop check of the settled texts (`loops` below), of the
programme and of the whole session, with the word accuracy of the programme.

    bench/whisper_long.py --build build [--model base] [--cpus 10,11] [--minutes 30]
        [--programme-only] [--texts FILE]

Models come from the hub cache ($HF_HUB_CACHE), offline. See README.md ("Whisper live")."""

import argparse
import array
import os
import pathlib
import sys
import tempfile
import time
import zlib

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import pauses  # noqa: E402
import voices  # noqa: E402
from clips import load_clips  # noqa: E402
from context import log  # noqa: E402
from processes import cpu_seconds, status_kb  # noqa: E402
from whisper_live import Model, Sessions, live_audio  # noqa: E402
from words import accuracy, word_errors, words_of  # noqa: E402

RATE = 16000
PAUSE = 1.5
LONG_PAUSE = 20.0
LONG_PAUSE_EVERY = 10
# Whisper's own rule for a decode that loops: its text compresses more than this (zlib).
COMPRESSION_LIMIT = 2.4
# A loop: the same phrase of LOOP_WORDS to LOOP_LONGEST words, LOOP_TIMES or more times in a row
# (the programme itself says its 71 words ten times over, which is no loop).
LOOP_WORDS = 3
LOOP_LONGEST = 20
LOOP_TIMES = 3
# What each sample reads of the process's memory, in kB.
MEMORY = ("VmRSS", "RssAnon", "RssFile")


def compression_ratio(text):
    data = text.encode("utf-8")
    return len(data) / len(zlib.compress(data)) if data else 0.0


def loops(words):
    """Each phrase of LOOP_WORDS to LOOP_LONGEST words said LOOP_TIMES or more times in a row:
    (position, the words, times)."""
    found, at = [], 0
    while at < len(words):
        best = None
        for width in range(LOOP_WORDS, min(LOOP_LONGEST, (len(words) - at) // LOOP_TIMES) + 1):
            times = 1
            while words[at + times * width:at + (times + 1) * width] == words[at:at + width]:
                times += 1
            if times >= LOOP_TIMES:
                best = (at, words[at:at + width], times)
                break
        if best:
            found.append(best)
            at += len(best[1]) * best[2]
        else:
            at += 1
    return found


def loop_check(texts):
    """The loop check of settled texts: loops within each, loops across them all, texts that
    repeat the one before, and the largest compression ratio of one."""
    within = [(t, found) for t in texts if (found := loops(words_of(t)))]
    across = loops([w for t in texts for w in words_of(t)])
    ratios = [(compression_ratio(t), t) for t in texts]
    return {"settled texts": len(texts), "texts with a loop": len(within),
            "loops across the texts": len(across),
            "texts the same as the one before": sum(
                1 for a, b in zip(texts, texts[1:]) if words_of(a) and words_of(a) == words_of(b)),
            "largest compression ratio": max(ratios)[0] if ratios else None,
            "texts over 2.4": sum(1 for r, _ in ratios if r > COMPRESSION_LIMIT),
            "examples": [t for t, _ in within[:3]] + [" ".join(w) for _, w, _ in across[:3]]}


def silence(seconds):
    return bytes(2 * int(seconds * RATE))


def rest_of_session(clips, seconds, work):
    """The six clips and the English prompts, 1.5 s apart, a long pause after every tenth, for
    about `seconds`."""
    tuning, held_out = voices.prompts()
    prompts = []
    for prompt in tuning + held_out:
        voices.convert(prompt, work)
        prompts.append(prompt.raw.read_bytes())
    speech = [c.pcm for c in clips]
    order = []
    for index, prompt in enumerate(prompts):
        order.append(prompt)
        if index % 8 == 7:
            order.append(speech[(index // 8) % len(speech)])
    pcm, count = bytearray(), 0
    while len(pcm) < 2 * RATE * seconds:
        pcm += order[count % len(order)]
        count += 1
        pcm += silence(LONG_PAUSE if count % LONG_PAUSE_EVERY == 0 else PAUSE)
    return bytes(pcm[:int(2 * RATE * seconds)])


def growth_per_10_minutes(samples, after_minutes=5):
    points = [(m, s["VmRSS"]) for m, s in samples if m >= after_minutes]
    if len(points) < 3:
        return None
    mx = sum(m for m, _ in points) / len(points)
    my = sum(r for _, r in points) / len(points)
    slope = (sum((m - mx) * (r - my) for m, r in points) /
             sum((m - mx) ** 2 for m, _ in points))
    return slope * 10 * 1024 / 1e6  # MB per 10 minutes


def mb(kilobytes):
    return f"{kilobytes * 1024 / 1e6:.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, default=HERE.parent / "build")
    parser.add_argument("--model", default="base")
    parser.add_argument("--cpus", default="10,11")
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--sample", type=float, default=60, help="seconds between samples")
    parser.add_argument("--programme-only", action="store_true",
                        help="only the ten-minute programme (the loop check)")
    parser.add_argument("--texts", type=pathlib.Path,
                        help="a file to write each settled text to, with its second of audio")
    args = parser.parse_args()
    clips = load_clips()
    programme, said, _ = pauses.long_programme({c.name: c for c in clips})
    programme = programme.tobytes()
    programme_seconds = len(programme) / 2 / RATE
    with tempfile.TemporaryDirectory(prefix="dictate-long-") as work:
        rest = b"" if args.programme_only else rest_of_session(
            clips, max(0.0, args.minutes * 60 - programme_seconds), pathlib.Path(work))
    pcm = programme + rest
    audio_seconds = len(pcm) / 2 / RATE
    model = Model(args.model)
    sessions = Sessions(args.build, model, args.cpus)
    log(f"long: {model.label} on CPUs {args.cpus}, {audio_seconds / 60:.1f} min of audio; "
        f"load average {os.getloadavg()}")
    samples, loads = [], []
    with live_audio(args.build, clips) as context:
        session = sessions.start_listening(context, timeout=60)
        if session is None:
            raise SystemExit("bench: no listening")
        pid = session.process.pid
        played = time.monotonic()
        # A second at a time: the feeder copies what is left of a piece at every chunk, which
        # for half an hour at once fell behind the microphone's pace.
        for at in range(0, len(pcm), 2 * RATE):
            context.microphone.play(pcm[at:at + 2 * RATE])
        next_sample = played + args.sample
        while time.monotonic() < played + audio_seconds + 5:
            time.sleep(max(0.0, min(next_sample, played + audio_seconds + 5) - time.monotonic()))
            if time.monotonic() >= next_sample:
                minute = (time.monotonic() - played) / 60
                samples.append((minute, dict(status_kb(pid, *MEMORY), cpu=cpu_seconds(pid))))
                loads.append(os.getloadavg()[0])
                log(f"long: {minute:5.1f} min: {samples[-1][1]}, load {loads[-1]:.1f}")
                next_sample += args.sample
        fed_on_time = context.microphone.wait_until_played(timeout=0)
        session.wait_for(lambda at, e: False, timeout=5.0)
        Sessions.end(session)
    events = [(at - played, e) for at, e in session.events
              if e.get("type") == "text" and e.get("isSettled")]
    # A settled text that comes within 5 s of the programme's end still belongs to it.
    in_programme = [e["text"] for at, e in events if at <= programme_seconds + 5]
    everything = [e["text"] for _, e in events]
    if args.texts:
        args.texts.write_text("".join(f"{at:8.1f}\t{e['text']}\n" for at, e in events))
    errors = word_errors(said, words_of(" ".join(in_programme)))

    print(f"\n### {model.label}, CPUs {args.cpus}, {audio_seconds / 60:.1f} min of audio, load "
          f"average {min(loads, default=0):.1f} to {max(loads, default=0):.1f}\n")
    wanted = [1, 10, 20, 30]
    for minute in wanted:
        near = [s for s in samples if abs(s[0] - minute) < args.sample / 60 / 2 + 0.01]
        if near:
            m, s = near[0]
            print(f"- RSS at {m:.1f} min: {mb(s['VmRSS'])} MB (anon {mb(s['RssAnon'])}, file "
                  f"{mb(s['RssFile'])})")
    if samples:
        last = samples[-1]
        print(f"- RSS at the last sample ({last[0]:.1f} min): {mb(last[1]['VmRSS'])} MB; "
              f"smallest {mb(min(s['VmRSS'] for _, s in samples))}, largest "
              f"{mb(max(s['VmRSS'] for _, s in samples))}")
        growth = growth_per_10_minutes(samples)
        print(f"- RSS growth after 5 min: {growth:+.2f} MB per 10 min" if growth is not None
              else "- RSS growth: too few samples")
        previous = (0.0, 0.0)
        for minute, s in samples:
            if minute >= previous[0] + 10 - 0.1 or (minute, s) == samples[-1]:
                seconds = (minute - previous[0]) * 60
                print(f"- CPU per audio second, {previous[0]:.0f} to {minute:.0f} min: "
                      f"{(s['cpu'] - previous[1]) / seconds:.2f}")
                previous = (minute, s["cpu"])
    print(f"- programme ({programme_seconds / 60:.1f} min, {len(said)} words): accuracy "
          f"{accuracy(errors, len(said)):.3f}")
    print(f"- loop check, programme: {loop_check(in_programme)}")
    print(f"- loop check, whole session: {loop_check(everything)}")
    print(f"- the microphone had played everything 5 s after the end: {fed_on_time}")
    print(f"- session CPU {session.usage.cpu:.0f} s, wall {session.usage.wall:.0f} s, ended "
          f"{session.usage.status}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
