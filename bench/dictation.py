"""Figures 3, 4, 5a and 7: whole sessions on recorded speech against the reference decoder on the
same clips: CPU per second of audio, word accuracy, end of speech to settled text, peak memory."""

import dataclasses
import math
import subprocess
import threading
import time

from context import MICROPHONE, log
from processes import peak_rss_kb, reap, run
from session import DictateSession
from stats import Sample
from table import (FRACTION, MB, MS, PERCENT, SHARE, XRT, Row, at_least_ratio, median_below,
                   within_ratio)
from partials import lags, stay_lags, steadiness, word_times
from words import accuracy, word_errors, words_of

# An editor starts the session when its user asks to dictate; the first words follow a moment
# after `listening`.
LEAD_SECONDS = 1.0
# How long after the clip a settled text may take before the run counts as having none.
SETTLE_TIMEOUT = 6.0
# No settled text of the last utterance can come earlier than this before the estimated end of
# its speech (the voice activity detector needs a pause first); one that does belongs to an
# earlier utterance of the clip.
END_ESTIMATE_SLACK = 0.25
GRACE_PERIOD = 1.5
# The settled text should follow the end of speech about as soon as a person would read it as the
# end of a sentence.
SETTLED_GOAL = 0.6


@dataclasses.dataclass
class SessionRun:
    clip: object
    cpu: float = None
    peak_rss_kb: int = None
    tree_max_rss_kb: int = None
    settle_latency: float = None
    text: str = ""
    errors: int = None
    wrote_stderr: bool = False
    # Per word shown: seconds from its end in the audio to the first partial text holding it,
    # None for a word only a settled text held.
    partial_lags: list = dataclasses.field(default_factory=list)
    # Per settled word: seconds from its end to the first partial text from which it stays as it
    # settles, None for a word only the settled text held so.
    stay_lags: list = dataclasses.field(default_factory=list)
    # steadiness(): words revised, words settled, growing texts changing a shown word, growing
    # texts.
    steadiness: tuple = (0, 0, 0, 0)


def clip_session(context, clip):
    microphone = context.microphone
    microphone.wait_until_played()
    session = DictateSession(context.dictate, context.env)
    result = SessionRun(clip)
    played = None
    listening = session.wait_for_type("listening", timeout=20)
    if listening:
        time.sleep(max(0.0, listening[0] + LEAD_SECONDS - time.monotonic()))
        played = time.monotonic()
        microphone.play(clip.pcm)
        speech_end = played + clip.speech_end
        settled = session.wait_for(
            lambda at, e: e.get("type") == "text" and e.get("isSettled")
            and at >= speech_end - END_ESTIMATE_SLACK,
            timeout=clip.seconds + SETTLE_TIMEOUT)
        if settled:
            result.settle_latency = settled[0] - speech_end
        microphone.wait_until_played()
    session.close_stdin()
    session.wait_for_type("ended", timeout=GRACE_PERIOD + 3)
    usage = session.finish()
    result.cpu = usage.cpu
    result.tree_max_rss_kb = usage.max_rss_kb
    result.peak_rss_kb = session.peak_rss_kb
    result.text = " ".join(session.settled_texts())
    result.errors = word_errors(words_of(clip.said), words_of(result.text))
    result.wrote_stderr = bool(session.stderr)
    timed = word_times(clip.path)
    if played is not None and timed:
        result.partial_lags = lags(session.events, played, timed)
        result.stay_lags = stay_lags(session.events, played, timed)
    result.steadiness = steadiness(session.events)
    return result


def live_reference_session(context, clip):
    """The reference decoder listening to the same microphone, with the same lead and clip:
    `pocketsphinx_continuous -inmic`, which reads the source through pa_simple and prints each
    utterance when its voice activity ends."""
    microphone = context.microphone
    microphone.wait_until_played()
    started = time.monotonic()
    process = subprocess.Popen(
        ["pocketsphinx_continuous", "-inmic", "yes", "-adcdev", MICROPHONE], env=context.env,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    ready, lines, changed = threading.Event(), [], threading.Condition()

    def read_stderr():
        for line in process.stderr:
            if b"Ready...." in line:
                ready.set()

    def read_stdout():
        for line in process.stdout:
            with changed:
                lines.append((time.monotonic(), line.decode(errors="replace").strip()))
                changed.notify_all()

    readers = [threading.Thread(target=read_stderr, daemon=True),
               threading.Thread(target=read_stdout, daemon=True)]
    for reader in readers:
        reader.start()
    result = SessionRun(clip)
    if ready.wait(20):
        time.sleep(LEAD_SECONDS)
        played = time.monotonic()
        microphone.play(clip.pcm)
        speech_end = played + clip.speech_end
        deadline = played + clip.seconds + SETTLE_TIMEOUT
        with changed:
            changed.wait_for(
                lambda: any(at >= speech_end - END_ESTIMATE_SLACK for at, _ in lines),
                timeout=max(0.0, deadline - time.monotonic()))
            late = [at for at, _ in lines if at >= speech_end - END_ESTIMATE_SLACK]
        if late:
            result.settle_latency = late[0] - speech_end
        microphone.wait_until_played()
    result.peak_rss_kb = peak_rss_kb(process.pid)
    process.terminate()
    usage = reap(process, started)
    for reader in readers:
        reader.join(5)
    process.stdout.close()
    process.stderr.close()
    result.cpu = usage.cpu
    result.text = " ".join(text for _, text in lines if text)
    result.errors = word_errors(words_of(clip.said), words_of(result.text))
    return result


def reference_run(clip):
    usage = run(["pocketsphinx_continuous", "-infile", str(clip.path)])
    text = " ".join(usage.stdout.decode().split())
    return SessionRun(clip, cpu=usage.cpu, peak_rss_kb=usage.max_rss_kb, text=text,
                      errors=word_errors(words_of(clip.said), words_of(text)))


def ninetieth(values):
    """The 90th percentile, nearest rank; 0 for none."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(0.9 * len(ordered)) - 1)] if ordered else 0


def overall_accuracy(runs, clips):
    """Per round of runs, all errors over all words; one value per round."""
    rounds = {}
    for index, result in runs:
        rounds.setdefault(index, []).append(result)
    words = sum(len(words_of(c.said)) for c in clips)
    return Sample(accuracy(sum(r.errors for r in rs), words) for rs in rounds.values())


def measure(context):
    ours, reference, live = [], [], []  # (round, SessionRun)
    for index in range(context.runs):
        for clip in context.clips:
            result = clip_session(context, clip)
            ours.append((index, result))
            reference.append((index, reference_run(clip)))
            live.append((index, live_reference_session(context, clip)))
            log(f"3-7: {clip.name} round {index}: cpu {result.cpu:.2f} s "
                f"(reference {reference[-1][1].cpu:.2f} s, live {live[-1][1].cpu:.2f} s), latency "
                f"{result.settle_latency} (live {live[-1][1].settle_latency}), rss "
                f"{result.peak_rss_kb} kB, text {result.text!r}")

    def per_second(runs):
        """Per round, the CPU of all its sessions over all their audio: short clips, where
        start-up weighs most, count for what they last."""
        rounds = {}
        for index, r in runs:
            cpu, seconds = rounds.get(index, (0.0, 0.0))
            rounds[index] = (cpu + r.cpu, seconds + r.clip.seconds)
        return Sample(cpu / seconds for cpu, seconds in rounds.values())

    rows = [
        Row("3", "CPU per second of audio, whole session (all clips)", XRT, per_second(ours),
            per_second(reference), "pocketsphinx_continuous -infile", "≤ 1.1×",
            within_ratio(1.1)),
        Row("3b", "the same, against the reference listening live", XRT, per_second(ours),
            per_second(live), "pocketsphinx_continuous -inmic on the same microphone",
            "context", None),
        Row("4", "word accuracy, all clips", PERCENT, overall_accuracy(ours, context.clips),
            overall_accuracy(reference, context.clips), "pocketsphinx_continuous -infile",
            "≥ 1.0×", at_least_ratio(1.0),
            note=("the reference listening live (-inmic) reached "
                  f"{overall_accuracy(live, context.clips).median * 100:.2f} %")),
    ]
    for clip in context.clips:
        words = len(words_of(clip.said))
        rows.append(Row(
            f"4.{clip.name}", f"word accuracy, {clip.name} ({clip.seconds:.1f} s, {words} words)",
            PERCENT, Sample(accuracy(r.errors, words) for _, r in ours if r.clip is clip),
            Sample(accuracy(r.errors, words) for _, r in reference if r.clip is clip),
            "reference", "≥ 1.0×", at_least_ratio(1.0)))
    missing = sum(1 for _, r in ours if r.settle_latency is None)
    rows.append(Row("5a", "end of speech in the audio → its settled `text`", MS,
                    Sample(r.settle_latency for _, r in ours),
                    Sample(r.settle_latency for _, r in live),
                    "pocketsphinx_continuous -inmic → its line",
                    "median ≤ 0.6 s", median_below(SETTLED_GOAL),
                    note=(f"{missing} session(s) had no settled text after the speech end"
                          if missing else "")))
    shown = [lag for _, r in ours for lag in r.partial_lags]
    partial = [lag for lag in shown if lag is not None]
    rows.append(Row("5c", "end of a word in the audio → the first partial `text` holding it", MS,
                    Sample(partial), None, "", "context: a word shows once it has held", None,
                    note=(f"{len(shown) - len(partial)} of {len(shown)} words shown appeared "
                          "only in a settled text (where each word ends: the reference "
                          "decoder's alignment of the clip)")))
    stays = [lag for _, r in ours for lag in r.stay_lags]
    staying = [lag for lag in stays if lag is not None]
    rows.append(Row("5d", "end of a word in the audio → the first partial `text` from which it "
                    "stays as it settles", MS, Sample(staying), None, "", "median ≤ 0.35 s",
                    median_below(0.35),
                    note=(f"90th percentile {ninetieth(staying) * 1000:.1f} ms; "
                          f"{len(stays) - len(staying)} of {len(stays)} settled words held so "
                          "by no partial text before the settled one")))

    def per_round(share):
        rounds = {}
        for index, r in ours:
            rounds.setdefault(index, []).append(r.steadiness)
        return Sample(share([sum(column) for column in zip(*values)]) for values in rounds.values())

    rows.append(Row("5e", "words revised per settled word (all clips)", FRACTION,
                    per_round(lambda s: s[0] / s[1] if s[1] else None), None, "", "≤ 0.25",
                    lambda ours, reference, r: ours.median <= 0.25))
    rows.append(Row("5f", "partial `text`s that change a word already shown (all clips)", SHARE,
                    per_round(lambda s: s[2] / s[3] if s[3] else None), None, "", "≤ 15 %",
                    lambda ours, reference, r: ours.median <= 0.15,
                    note=("partial texts per second of audio: " + ", ".join(
                        f"{value:.1f}" for value in per_round(
                            lambda s, seconds=sum(c.seconds for c in context.clips):
                            s[3] / seconds).values))))
    rows.append(Row("7", "peak RSS of a session", MB, Sample(r.peak_rss_kb for _, r in ours),
                    Sample(r.peak_rss_kb for _, r in reference), "pocketsphinx_continuous -infile",
                    "≤ 1.2×", within_ratio(1.2),
                    note=("the largest process of a session tree (wait4) was "
                          f"{max(r.tree_max_rss_kb for _, r in ours) / 1024:.1f} MB; the reference "
                          "listening live peaked at "
                          f"{Sample(r.peak_rss_kb for _, r in live).median / 1024:.1f} MB")))
    stderr = [r.clip.name for _, r in ours if r.wrote_stderr]
    if stderr:
        rows[0].note = f"dictate wrote on stderr in sessions of {', '.join(stderr)}"
    return rows, ours, reference, live
