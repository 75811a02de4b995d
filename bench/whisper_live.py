#!/usr/bin/env python3
"""Whisper live: real `dictate listen` sessions with a chosen Whisper model (or PocketSphinx, for
the figures beside them) on a private PulseAudio server with a pipe-source microphone, pinned to
`--cpus`, each with fresh config and state folders. Groups (`--only`):

  clips      the six clips, `--runs` sessions each: word accuracy, revised words per settled word,
             growing texts changing a shown word, a word's end to its steady display, end of
             speech to the settled text, CPU per audio second, peak RSS
  silence    60 s of digital silence, of faint noise (-55 dB) and of hiss (-40 dB): words settled
  stop       goforward right after `listening`, stdin closed at its end: sessions whose words all
             settled before an `ended` within 1.5 s; idle, and on `--busy-core` with three loops
  languages  `--prompts` French and Spanish prompts in one session each (fr-CA, es-MX)

    bench/whisper_live.py --build build [--models base,tiny,pocketsphinx] [--cpus 12,13]
        [--runs 2] [--only clips,silence,stop,languages] [--busy-core 14]

Models come from the hub cache ($HF_HUB_CACHE), offline. See README.md ("Whisper live")."""

import argparse
import array
import concurrent.futures
import contextlib
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import languages  # noqa: E402
from busy import spin, stop_spinning  # noqa: E402
from clips import load_clips  # noqa: E402
from context import Context, log  # noqa: E402
from partials import steadiness, utterances, word_times  # noqa: E402
from processes import cpu_seconds  # noqa: E402
from session import DictateSession  # noqa: E402
from whisper_offline import hub_cache, snapshot  # noqa: E402
from words import accuracy, alignment, word_errors, words_of  # noqa: E402

sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from pulse_server import silence  # noqa: E402

GROUPS = ["clips", "silence", "stop", "languages"]
LEAD_SECONDS = 1.0
SETTLE_TIMEOUT = 8.0
END_ESTIMATE_SLACK = 0.25
GRACE_PERIOD = 1.5
QUIET_SECONDS = 60.0
PROMPT_PAUSE = 1.5


class Model:
    """A model a session dictates with: a Whisper snapshot folder, or None for Debian's
    PocketSphinx model."""

    def __init__(self, name):
        self.name = name
        self.folder = None if name == "pocketsphinx" else snapshot(name)
        if name != "pocketsphinx" and not self.folder:
            raise SystemExit(f"bench: whisper-{name} is not in {hub_cache()}")

    @property
    def label(self):
        return self.name if self.folder is None else f"whisper-{self.name}"

    @property
    def megabytes(self):
        """The weights' size on disk; None for PocketSphinx."""
        if self.folder is None:
            return None
        return (self.folder / "model.safetensors").resolve().stat().st_size / 1e6


class Sessions:
    """Starts sessions of one model on one CPU list, each with a config folder of its own in
    which `dictate-models use` chose the model."""

    def __init__(self, build, model, cpus):
        self.build, self.model, self.cpus = pathlib.Path(build), model, cpus

    def start(self, pulse_env, locale="en-US", cpus=None):
        config = tempfile.mkdtemp(prefix="dictate-bench-config-")
        env = dict(pulse_env, XDG_CONFIG_HOME=config, HF_HUB_CACHE=str(hub_cache()),
                   HF_HUB_OFFLINE="1")
        if self.model.folder is not None:
            subprocess.run([str(self.build / "bin" / "dictate-models"), "use",
                            str(self.model.folder)], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        session = DictateSession(
            "taskset", env, ("-c", cpus or self.cpus, str(self.build / "bin" / "dictate"),
                             "listen", locale))
        session.config = config
        return session

    def start_listening(self, context, locale="en-US", cpus=None, timeout=30):
        """A session started once the microphone has played what it had, returned LEAD_SECONDS
        after its `listening`; None, the session ended, when `listening` does not come."""
        context.microphone.wait_until_played()
        session = self.start(context.env, locale, cpus)
        listening = session.wait_for_type("listening", timeout=timeout)
        if not listening:
            Sessions.end(session)
            return None
        time.sleep(max(0.0, listening[0] + LEAD_SECONDS - time.monotonic()))
        return session

    @staticmethod
    def end(session, timeout=GRACE_PERIOD + 10):
        """Closes stdin; (closed, arrival of `ended` or None)."""
        closed = session.close_stdin()
        ended = session.wait_for_type("ended", timeout=timeout)
        session.finish()
        shutil.rmtree(session.config, ignore_errors=True)
        return closed, ended[0] if ended else None


@contextlib.contextmanager
def live_audio(build, clips=()):
    """A Context for sessions of `build`'s dictate, its private audio server running meanwhile."""
    context = Context(dictate=pathlib.Path(build) / "bin" / "dictate", scripted=None, runs=1,
                      quick_runs=1, idle_seconds=0, clips=list(clips))
    context.start_audio()
    try:
        yield context
    finally:
        context.stop_audio()


def white_noise(seconds, dbfs):
    """Gaussian white noise of that RMS level, the same every run (the e2e tests' faint noise)."""
    generator = random.Random(13)
    rms = 32768 * 10 ** (dbfs / 20)
    return array.array("h", (max(-32768, min(32767, round(generator.gauss(0, rms))))
                             for _ in range(int(seconds * 16000)))).tobytes()


def steady_lags(events, played, timed):
    """For each settled word the alignment pairs with a timed word: (seconds from its end to the
    first text from which it stays at its place through the settled one, whether that text was a
    growing one)."""
    settled_words, since = [], []
    for texts in utterances(events):
        if not texts[-1][2]:
            continue
        final_arrival, final = texts[-1][0], texts[-1][1]
        for position, word in enumerate(final):
            first, growing = final_arrival, False
            for arrival, heard, _ in reversed(texts[:-1]):
                if len(heard) <= position or heard[position] != word:
                    break
                first, growing = arrival, True
            settled_words.append(word)
            since.append((first, growing))
    said = [word for word, _, _ in timed]
    return [(since[heard][0] - (played + timed[position][2]), since[heard][1])
            for position, heard in alignment(said, settled_words)]


def clip_session(sessions, context, clip):
    microphone = context.microphone
    result = {"clip": clip.name, "latency": None}
    session = sessions.start_listening(context)
    if session is None:
        return result
    cpu_before = cpu_seconds(session.process.pid)
    played = time.monotonic()
    microphone.play(clip.pcm)
    speech_end = played + clip.speech_end
    settled = session.wait_for(lambda at, e: e.get("type") == "text" and e.get("isSettled")
                               and at >= speech_end - END_ESTIMATE_SLACK,
                               timeout=clip.seconds + SETTLE_TIMEOUT)
    if settled:
        result["latency"] = settled[0] - speech_end
    microphone.wait_until_played()
    cpu_after = cpu_seconds(session.process.pid)
    Sessions.end(session)
    text = " ".join(session.settled_texts())
    timed = word_times(clip.path)
    result.update(
        text=text, errors=word_errors(words_of(clip.said), words_of(text)),
        said=len(words_of(clip.said)), seconds=clip.seconds,
        cpu_session=session.usage.cpu, cpu_clip=cpu_after - cpu_before,
        rss_mb=session.peak_rss_kb * 1024 / 1e6, steadiness=steadiness(session.events),
        lags=steady_lags(session.events, played, timed) if timed else [],
        growing=sum(1 for _, e in session.events
                    if e.get("type") == "text" and not e.get("isSettled")))
    log(f"live: {sessions.model.label} {clip.name}: {result['errors']} wrong, settled "
        f"{result['latency']}, cpu {result['cpu_clip']:.2f} s, {result['growing']} growing, "
        f"rss {result['rss_mb']:.0f} MB: {text}")
    return result


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else None


def clips_group(sessions, context, clips, runs):
    results = [clip_session(sessions, context, clip) for _ in range(runs) for clip in clips]
    done = [r for r in results if "errors" in r]
    errors, said = sum(r["errors"] for r in done), sum(r["said"] for r in done)
    revised = sum(r["steadiness"][0] for r in done)
    settled_words = sum(r["steadiness"][1] for r in done)
    changing = sum(r["steadiness"][2] for r in done)
    growing = sum(r["steadiness"][3] for r in done)
    lags = [lag for r in done for lag, _ in r["lags"]]
    by_growing = sum(1 for r in done for _, g in r["lags"] if g)
    latencies = [r["latency"] for r in done if r["latency"] is not None]
    audio = sum(r["seconds"] for r in done)
    return {
        "runs": runs,
        "accuracy": accuracy(errors, said),
        "wrong per run": errors / runs,
        "revised per settled word": revised / settled_words if settled_words else None,
        "growing changing a shown word": changing / growing if growing else None,
        "growing texts": growing,
        "steady lag median": statistics.median(lags) if lags else None,
        "steady lag p90": percentile(lags, 0.9),
        "steady words": len(lags),
        "steady by a growing text": by_growing,
        "settled latency median": statistics.median(latencies) if latencies else None,
        "settled latency max": max(latencies) if latencies else None,
        "settled latencies": len(latencies),
        "cpu per audio s (clip to close)": sum(r["cpu_clip"] for r in done) / audio,
        "cpu per audio s (whole session)": sum(r["cpu_session"] for r in done) / audio,
        "peak rss MB": max(r["rss_mb"] for r in done),
        "texts": sorted({(r["clip"], r["text"]) for r in done}),
    }


def quiet_session(sessions, context, pcm):
    """Settled words heard over `pcm` played after `listening`."""
    session = sessions.start(context.env)
    if session.wait_for_type("listening", timeout=30):
        context.microphone.play(pcm)
        context.microphone.wait_until_played(timeout=len(pcm) / 32000 + 30)
        time.sleep(2.0)
    Sessions.end(session)
    return " ".join(session.settled_texts())


def silence_group(sessions, build):
    """The three sounds at once, each on a server of its own (each session's CPU is small)."""
    sounds = {"digital silence": silence(QUIET_SECONDS),
              "faint noise (-55 dB)": silence(1.0) + white_noise(QUIET_SECONDS, -55),
              "hiss (-40 dB)": silence(1.0) + white_noise(QUIET_SECONDS, -40)}

    def one(pcm):
        with live_audio(build) as context:
            return quiet_session(sessions, context, pcm)

    with concurrent.futures.ThreadPoolExecutor(len(sounds)) as pool:
        heard = dict(zip(sounds, pool.map(one, sounds.values())))
    for name, text in heard.items():
        log(f"live: {sessions.model.label} {name}: {text!r}")
    return heard


def stop_session(sessions, context, clip, cpus):
    microphone = context.microphone
    microphone.wait_until_played()
    session = sessions.start(context.env, cpus=cpus)
    if not session.wait_for_type("listening", timeout=30):
        Sessions.end(session)
        return None
    played = time.monotonic()
    microphone.play(clip.pcm)
    time.sleep(max(0.0, played + clip.seconds - time.monotonic()))
    closed, ended = Sessions.end(session)
    before = [e for at, e in session.events
              if e.get("type") == "text" and e.get("isSettled") and (ended is None or at <= ended)]
    wrong = word_errors(words_of(clip.said), words_of(" ".join(e["text"] for e in before)))
    stop = None if ended is None else ended - closed
    log(f"live: {sessions.model.label} stop on {cpus}: ended after {stop}, {wrong} wrong: "
        f"{[e['text'] for e in before]}")
    return stop is not None and stop <= GRACE_PERIOD and wrong == 0, stop


def stop_group(sessions, context, clip, count, cpus, burners):
    spinning = spin(cpus, burners) if burners else []
    try:
        runs = [stop_session(sessions, context, clip, cpus) for _ in range(count)]
    finally:
        stop_spinning(spinning)
    stops = [stop for _, stop in filter(None, runs) if stop is not None]
    return {"kept": sum(1 for r in runs if r and r[0]), "sessions": count,
            "stop median": statistics.median(stops) if stops else None,
            "stop max": max(stops) if stops else None}


def languages_group(sessions, context, count, work):
    """Per locale: the first `count` prompts of its set, 1.5 s apart, in one session."""
    found = {}
    for locale in languages.SETS:
        chosen = languages.prompts(locale)[:count]
        pcm = b"".join(p.convert(work) + silence(PROMPT_PAUSE) for p in chosen)
        context.microphone.wait_until_played()
        session = sessions.start(context.env, locale=locale)
        if session.wait_for_type("listening", timeout=30):
            time.sleep(LEAD_SECONDS)
            context.microphone.play(pcm)
            context.microphone.wait_until_played(timeout=len(pcm) / 32000 + 30)
            session.wait_for(lambda at, e: False, timeout=3.0)
        Sessions.end(session)
        said = [w for p in chosen for w in p.said]
        heard = languages.words(" ".join(session.settled_texts()))
        errors = word_errors(said, heard)
        found[locale] = {"prompts": len(chosen), "words": len(said), "errors": errors,
                         "accuracy": accuracy(errors, len(said)),
                         "audio s": len(pcm) / 32000, "cpu": session.usage.cpu}
        log(f"live: {sessions.model.label} {locale}: {found[locale]}; heard "
            f"{' | '.join(session.settled_texts())}")
    return found


def show(value, digits=3):
    if value is None:
        return "–"
    return f"{value:.{digits}f}" if isinstance(value, float) else str(value)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, default=HERE.parent / "build")
    parser.add_argument("--models", default="base,tiny,pocketsphinx")
    parser.add_argument("--cpus", default="12,13", help="the CPU list of every session")
    parser.add_argument("--busy-core", default="14", help="the core the busy stops share")
    parser.add_argument("--runs", type=int, default=2, help="sessions per clip")
    parser.add_argument("--stops", type=int, default=10, help="idle stop sessions")
    parser.add_argument("--busy-stops", type=int, default=5, help="busy stop sessions")
    parser.add_argument("--prompts", type=int, default=40, help="prompts per language")
    parser.add_argument("--only", default=",".join(GROUPS))
    args = parser.parse_args()
    only = [g for g in args.only.split(",") if g]
    if set(only) - set(GROUPS):
        parser.error(f"groups are {GROUPS}")
    clips = load_clips()
    goforward = next(c for c in clips if c.name == "goforward")
    log(f"live: sessions on CPUs {args.cpus}; load average {os.getloadavg()}")
    for name in args.models.split(","):
        model = Model(name)
        sessions = Sessions(args.build, model, args.cpus)
        figures = {}
        with live_audio(args.build, clips) as context:
            if "clips" in only:
                figures["clips"] = clips_group(sessions, context, clips, args.runs)
            if "stop" in only:
                figures["stop idle"] = stop_group(sessions, context, goforward, args.stops,
                                                  args.cpus, 0)
                figures["stop busy"] = stop_group(sessions, context, goforward,
                                                  args.busy_stops, args.busy_core, 3)
            if "languages" in only and model.folder is not None:
                with tempfile.TemporaryDirectory() as work:
                    figures["languages"] = languages_group(sessions, context, args.prompts, work)
        if "silence" in only:
            figures["silence"] = silence_group(sessions, args.build)
        print(f"\n### {model.label} (weights {show(model.megabytes, 1)} MB), CPUs {args.cpus}, "
              f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}\n")
        for group, values in figures.items():
            if group == "clips":
                for clip, text in values.pop("texts"):
                    print(f"- {clip}: {text}")
            for key, value in values.items():
                shown = value if isinstance(value, (dict, str)) else show(value)
                print(f"- {group}: {key}: {shown}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
