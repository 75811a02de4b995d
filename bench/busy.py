#!/usr/bin/python3
"""A busy machine: a two-minute monologue dictated on one core, first alone and then shared with
three processes that never sleep, stopped 2 s after the speech ends. What it prints, per run: the
words the settled texts kept and their accuracy against what was said, how late settled text came
after each clip's speech, how long the stop took and whether the last words made it. See
README.md ("A busy machine").

`--only held`: a five-minute monologue with the decoder's thread held to `--share` of a core (3 %
by default) by a CPU quota (a cgroup of the v1 cpu controller, as root): words kept, resident
memory every 10 s, and the stop.

`--only early`: a stop soon after the start on that shared core: "go forward ten meters" said
right after `listening`, stdin closed 0.15 s after its speech, `--sessions` times; per session
whether settled text came, and when `ended` came after the close.

    bench/busy.py --build build [--core N] [--runs R] [--burners B] [--only alone|busy|held|early]
"""

import argparse
import contextlib
import json
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import tempfile
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from clips import load_clips  # noqa: E402
from context import log  # noqa: E402
from processes import reap  # noqa: E402
from words import accuracy, word_errors, words_of  # noqa: E402

sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from pulse_server import RATE, PulseServer, silence  # noqa: E402

MONOLOGUE_SECONDS = 120
LEAD_SECONDS = 1.0
STOP_AFTER_SPEECH = 2.0
GRACE_PERIOD = 1.5
EARLY_STOP_AFTER_SPEECH = 0.15


def monologue(clips, seconds=MONOLOGUE_SECONDS):
    """The librivox clips one after the other, again and again, with pauses of 0.6 to 1.4 s (the
    same every run) between them; each piece with where its speech ends."""
    pauses = random.Random(13)
    librivox = [clip for clip in clips if clip.name != "goforward"]
    pieces, at = [], 0.0
    while at < seconds:
        clip = librivox[len(pieces) % len(librivox)]
        pause = silence(pauses.uniform(0.6, 1.4))
        pieces.append((clip, at, pause))
        at += clip.seconds + len(pause) / 2 / RATE
    return pieces


def settle_lags(events, played, pieces):
    """For each clip, seconds from the end of its speech to the first settled text after it."""
    settled = [at for at, event in events if event.get("type") == "text" and event["isSettled"]]
    lags = []
    for clip, start, _ in pieces:
        end = played + start + clip.speech_end
        later = [at - end for at in settled if at >= end - 0.25]
        if later:
            lags.append(later[0])
    return lags


class Microphone:
    """The pipe source, kept at the present by a reader of its own, as in the other benchmarks."""

    def __init__(self, pulse):
        self.source = pulse.add_microphone("busy-mic", "Busy Microphone")
        pulse.set_default_source("busy-mic")
        self.drain = subprocess.Popen(
            ["parec", "--device=busy-mic", "--latency-msec=100", "--raw"], env=pulse.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        self.drain.kill()
        self.drain.wait()


CPU_CGROUPS = pathlib.Path("/sys/fs/cgroup/cpu")
HELD_SECONDS = 300
RSS_EVERY = 10.0


class CpuQuota:
    """A cgroup (v1 cpu controller) that lets its threads run `share` of one core."""

    def __init__(self, share, period_us=100_000):
        self.path = CPU_CGROUPS / f"dictate-bench-{os.getpid()}"
        self.path.mkdir()
        (self.path / "cpu.cfs_period_us").write_text(str(period_us))
        (self.path / "cpu.cfs_quota_us").write_text(str(max(1000, round(share * period_us))))

    def hold(self, tid):
        (self.path / "tasks").write_text(str(tid))

    def close(self):
        for tid in (self.path / "tasks").read_text().split():
            try:
                (CPU_CGROUPS / "tasks").write_text(tid)
            except OSError:
                pass  # the thread has ended
        self.path.rmdir()


def thread_cpu(pid):
    """Each thread of the process with its CPU time so far, in clock ticks."""
    threads = {}
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        try:
            fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        threads[int(task.name)] = int(fields[11]) + int(fields[12])
    return threads


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def run_held(dictate, pulse, microphone, pieces, share):
    """The monologue with the decoder's thread, the one that loaded the model, held to `share`
    of a core once the model is in; the other threads (capture, main, stdin) run freely."""
    quota = CpuQuota(share)
    state = tempfile.mkdtemp(prefix="dictate-bench-state-")
    try:
        microphone.source.wait_until_played()
        session = Session([str(dictate)], dict(pulse.env, XDG_STATE_HOME=state))
        process = session.process
        # The model loads on the decoder's thread: the busiest one until it idles over silence.
        time.sleep(max(0.0, session.listening + 8 - time.monotonic()))
        threads = thread_cpu(process.pid)
        worker = max(threads, key=threads.get)
        quota.hold(worker)
        pcm = b"".join(clip.pcm + pause for clip, _, pause in pieces)
        last_clip, last_start, _ = pieces[-1]
        speech_end = last_start + last_clip.speech_end
        played = time.monotonic()
        microphone.source.play(pcm)
        rss = []
        while time.monotonic() < played + speech_end + STOP_AFTER_SPEECH:
            rss.append((time.monotonic() - played, resident_kib(process.pid)))
            time.sleep(min(RSS_EVERY, max(0.0, played + speech_end + STOP_AFTER_SPEECH
                                           - time.monotonic())))
        closed, ended, usage = session.stop()
        log("busy: held: resident KiB over time: " + ", ".join(f"{at:.0f} s {kib}"
                                                             for at, kib in rss))
        return session.events.lines, played, closed, ended, usage, rss
    finally:
        shutil.rmtree(state, ignore_errors=True)
        quota.close()


def spin(core, burners):
    """Processes that never sleep, pinned to the core."""
    return [subprocess.Popen(["taskset", "-c", str(core), "sh", "-c", "while :; do :; done"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL) for _ in range(burners)]


def stop_spinning(spinning):
    for burner in spinning:
        burner.kill()
        burner.wait()


def run_early(dictate, pulse, microphone, clip, core, burners):
    """One session that hears the clip right after `listening` and is stopped just after it."""
    with session_on_core(dictate, pulse, microphone, core, burners) as session:
        played = time.monotonic()
        microphone.source.play(clip.pcm)
        time.sleep(max(0.0, played + clip.speech_end + EARLY_STOP_AFTER_SPEECH - time.monotonic()))
        closed, ended, usage = session.stop()
        lines = session.events.lines
        settled = [e["text"] for _, e in lines if e.get("type") == "text" and e["isSettled"]]
        texts = [e for _, e in lines if e.get("type") == "text"]
        figures = {
            "spawn -> listening s": (session.listening - session.started
                                     if session.listening else None),
            "settled": " ".join(settled),
            "last text": texts[-1]["text"] if texts else None,
            "stdin close -> ended s": (ended - closed) if ended else None,
            "cpu s": usage.cpu,
        }
        log("busy: early stop: " + ", ".join(
            f"{k} {v:.3f}" if isinstance(v, float) else f"{k} {v!r}" for k, v in figures.items()))
        return figures


def early_stops(dictate, core, burners, sessions):
    clip = next(clip for clip in load_clips() if clip.name == "goforward")
    pulse = PulseServer()
    microphone = Microphone(pulse)
    try:
        rows = [run_early(dictate, pulse, microphone, clip, core, burners)
                for _ in range(sessions)]
    finally:
        microphone.close()
        pulse.stop()
    with_text = sum(1 for f in rows if f["settled"])
    with_last = sum(1 for f in rows if f["last text"])
    stops = [f["stdin close -> ended s"] for f in rows if f["stdin close -> ended s"] is not None]
    print("| sessions | with settled text | with any text before ended | stdin close → ended "
          "median / max | CPU median |")
    print("|---|---|---|---|---|")
    print(f"| {len(rows)} | {with_text} | {with_last} | "
          f"{statistics.median(stops):.2f} s / {max(stops):.2f} s | "
          f"{statistics.median(f['cpu s'] for f in rows):.2f} s |")


def run_one(dictate, pulse, microphone, pieces, core, burners):
    with session_on_core(dictate, pulse, microphone, core, burners) as session:
        time.sleep(max(0.0, session.listening + LEAD_SECONDS - time.monotonic()))
        pcm = b"".join(clip.pcm + pause for clip, _, pause in pieces)
        last_clip, last_start, _ = pieces[-1]
        speech_end = last_start + last_clip.speech_end
        played = time.monotonic()
        microphone.source.play(pcm)
        time.sleep(max(0.0, played + speech_end + STOP_AFTER_SPEECH - time.monotonic()))
        closed, ended, usage = session.stop()
        return session.events.lines, played, closed, ended, usage


@contextlib.contextmanager
def session_on_core(dictate, pulse, microphone, core, burners):
    """A session pinned to the core, which `burners` processes that never sleep share with it,
    started once the microphone has played what was queued before. A state folder of its own:
    each run hears the microphone as never heard before."""
    spinning = spin(core, burners)
    state = tempfile.mkdtemp(prefix="dictate-bench-state-")
    try:
        microphone.source.wait_until_played()
        yield Session(["taskset", "-c", str(core), str(dictate)],
                      dict(pulse.env, XDG_STATE_HOME=state))
    finally:
        shutil.rmtree(state, ignore_errors=True)
        stop_spinning(spinning)


class Session:
    """`listen en-US` started by `command` (the program, maybe behind a launcher), its events read
    as they come; made once `listening` came, or 30 s passed (then `listening` is None)."""

    def __init__(self, command, env):
        self.started = time.monotonic()
        self.process = subprocess.Popen([*command, "listen", "en-US"], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.events = EventReader(self.process)
        self.listening = self.events.wait_for(lambda e: e["type"] == "listening", 30)

    def stop(self):
        """Closes stdin; gives when, when `ended` came (None if not within the grace period and
        10 s more) and what the process used."""
        closed = time.monotonic()
        self.process.stdin.close()
        ended = self.events.wait_for(lambda e: e["type"] == "ended", GRACE_PERIOD + 10)
        usage = reap(self.process, self.started)
        self.events.join()
        return closed, ended, usage


class EventReader:
    """Reads a process's stdout lines as events, with their arrival times."""

    def __init__(self, process):
        self.lines = []
        self._changed = threading.Condition()
        self._process = process

        def read():
            for line in process.stdout:
                with self._changed:
                    self.lines.append((time.monotonic(), json.loads(line)))
                    self._changed.notify_all()
            with self._changed:
                self._changed.notify_all()
            process.stderr.read()

        self._thread = threading.Thread(target=read, daemon=True)
        self._thread.start()

    def wait_for(self, accept, timeout):
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for at, event in self.lines:
                    if accept(event):
                        return at
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self._thread.is_alive():
                    return None
                self._changed.wait(remaining)

    def join(self):
        self._thread.join(10)


def report(label, pieces, lines, played, closed, ended, usage):
    said = [word for clip, _, _ in pieces for word in words_of(clip.said)]
    settled = " ".join(e["text"] for _, e in lines if e.get("type") == "text" and e["isSettled"])
    heard = words_of(settled)
    lags = settle_lags(lines, played, pieces)
    last_settled = max((at for at, e in lines if e.get("type") == "text" and e["isSettled"]),
                       default=None)
    stop = (ended - closed) if ended else None
    by_timer = stop is not None and stop >= GRACE_PERIOD - 0.02
    figures = {
        "words said": len(said),
        "words kept": len(heard),
        "accuracy": accuracy(word_errors(said, heard), len(said)),
        "settle lag median s": statistics.median(lags) if lags else None,
        "settle lag max s": max(lags) if lags else None,
        "stdin close -> ended s": stop,
        "ended by the grace timer": by_timer,
        "last settled text after close s": (last_settled - closed) if last_settled else None,
        "cpu s": usage.cpu,
    }
    log(f"busy: {label}: " + ", ".join(
        f"{k} {v:.3f}" if isinstance(v, float) else f"{k} {v}" for k, v in figures.items()))
    return figures


def held(dictate, share):
    pieces = monologue(load_clips(), HELD_SECONDS)
    pulse = PulseServer()
    microphone = Microphone(pulse)
    try:
        *result, rss = run_held(dictate, pulse, microphone, pieces, share)
    finally:
        microphone.close()
        pulse.stop()
    f = report(f"decoder held to {share * 100:.0f} % of a core", pieces, *result)
    # The quick search is made the first time the decoder falls behind; from then on memory
    # should stay where it is.
    later = [kib for at, kib in rss if at >= 60 and kib]
    print("| run | words kept (of said) | accuracy | RSS from 60 s on, min–max | stdin close → ended "
          "| by the timer |")
    print("|---|---|---|---|---|---|")
    print(f"| decoder held to {share * 100:.0f} % | {f['words kept']} ({f['words said']}) | "
          f"{f['accuracy'] * 100:.1f} % | {min(later) / 1024:.1f}–{max(later) / 1024:.1f} MB | "
          f"{f['stdin close -> ended s']:.2f} s | "
          f"{'yes' if f['ended by the grace timer'] else 'no'} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--core", type=int, default=None,
                        help="the core to share (default: the last one)")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--burners", type=int, default=3)
    parser.add_argument("--share", type=float, default=0.03,
                        help="the share of a core the decoder's thread gets in the held run")
    parser.add_argument("--only", choices=("alone", "busy", "held", "early"), default=None,
                        help="one of the two sessions only, or the stops soon after the start")
    parser.add_argument("--sessions", type=int, default=5,
                        help="sessions of the stop soon after the start")
    args = parser.parse_args()
    core = args.core if args.core is not None else max(os.sched_getaffinity(0))
    dictate = (args.build / "bin" / "dictate").resolve()
    if args.only == "early":
        early_stops(dictate, core, args.burners, args.sessions)
        return
    if args.only == "held":
        held(dictate, args.share)
        return
    pieces = monologue(load_clips())
    log(f"busy: {len(pieces)} clips, {pieces[-1][1] + pieces[-1][0].speech_end:.1f} s of audio "
        f"to the end of speech, core {core}")
    pulse = PulseServer()
    microphone = Microphone(pulse)
    rows = []
    try:
        for index in range(args.runs):
            for label, burners in (("alone", 0), (f"with {args.burners} busy", args.burners)):
                if args.only and (args.only == "alone") != (burners == 0):
                    continue
                result = run_one(dictate, pulse, microphone, pieces, core, burners)
                rows.append((label, report(f"{label} #{index}", pieces, *result)))
    finally:
        microphone.close()
        pulse.stop()
    alone = [f for label, f in rows if label == "alone"]
    for label, figures in rows:
        if label != "alone" and alone:
            kept = figures["words kept"] / statistics.median(f["words kept"] for f in alone)
            log(f"busy: {label}: kept {kept * 100:.1f} % of the words kept alone")
    print("| run | words kept (of said) | accuracy | settle lag median / max | stdin close → ended "
          "| by the timer | CPU |")
    print("|---|---|---|---|---|---|---|")
    for label, f in rows:
        print(f"| {label} | {f['words kept']} ({f['words said']}) | {f['accuracy'] * 100:.1f} % | "
              f"{f['settle lag median s']:.2f} s / {f['settle lag max s']:.2f} s | "
              f"{f['stdin close -> ended s']:.2f} s | {'yes' if f['ended by the grace timer'] else 'no'} "
              f"| {f['cpu s']:.1f} s |")


if __name__ == "__main__":
    main()
