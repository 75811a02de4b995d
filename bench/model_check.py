#!/usr/bin/python3
"""The model check of a model folder of the user's, first session against later ones: the
packaged en-US model copied into a model folder of our own (so that the check runs), then
`--sessions` sessions one after the other with one state folder, each hearing "go forward ten
meters" right after `listening` and stopped 0.15 s after its speech. Per session: whether the
check ran, spawn to the first text, the CPU the session (with the check's helper) had used by
then and its worker thread's share of it, whether settled text came and when `ended` came after
the close. `--core N --burners B` runs each session on core N shared with B busy loops, as
`busy.py --only early` does; `--no-record` keeps any pass from being recorded, as before passes
were (every session checks); `--settle-first` lets the first session run until its settled text
(a dictation of some length), so that its check ends even where an early stop would cut it off.
The summary counts the sessions stopped early. See README.md ("A stop soon after the start").

    bench/model_check.py --build build [--sessions 4] [--core N --burners B] [--settle-first]
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from busy import (EARLY_STOP_AFTER_SPEECH, GRACE_PERIOD, EventReader, Microphone, spin,  # noqa: E402
                  stop_spinning, thread_cpu)
from clips import load_clips  # noqa: E402
from context import log  # noqa: E402
from processes import reap  # noqa: E402

sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from pulse_server import PulseServer  # noqa: E402

PACKAGED = pathlib.Path("/usr/share/pocketsphinx/model/en-us")
TICKS = os.sysconf("SC_CLK_TCK")
# A pass is recorded only for files left alone for a few seconds before the check.
SETTLE_SECONDS = 4


def copy_model(data_home):
    """The packaged model as a model folder of the user's for en-US, in files of its own."""
    folder = data_home / "dictate" / "models" / "en-US"
    shutil.copytree(PACKAGED / "en-us", folder / "acoustic-model")
    shutil.copy2(PACKAGED / "en-us.lm.bin", folder / "language-model.lm.bin")
    shutil.copy2(PACKAGED / "cmudict-en-us.dict", folder / "dictionary.dict")
    return folder


def process_cpu(pid):
    """Seconds of CPU of the process and of the children it has reaped (the check's helper)."""
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return sum(int(value) for value in fields[11:15]) / TICKS


def run_session(dictate, env, microphone, clip, state, core, burners, stop_early=True):
    checked = not state.is_dir() or not any(state.glob("dictate/model-check-*"))
    spinning = spin(core, burners) if burners else []
    try:
        microphone.source.wait_until_played()
        started = time.monotonic()
        command = [str(dictate), "listen", "en-US"]
        if core is not None:
            command = ["taskset", "-c", str(core), *command]
        process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        events = EventReader(process)
        listening = events.wait_for(lambda e: e["type"] == "listening", 30)
        played = time.monotonic()
        microphone.source.play(clip.pcm)
        # Stopped soon after the speech, whether or not text has come; the CPU is sampled until
        # the first text comes.
        close_at = played + clip.speech_end + EARLY_STOP_AFTER_SPEECH
        if not stop_early:
            settled_at = events.wait_for(lambda e: e["type"] == "text" and e["isSettled"], 60)
            close_at = max(close_at, settled_at or 0)
        first_text = closed = ended = None
        cpu = worker = None
        while ended is None and time.monotonic() < close_at + GRACE_PERIOD + 10:
            if closed is None and time.monotonic() >= close_at:
                process.stdin.close()
                closed = time.monotonic()
            if first_text is None:
                try:
                    sample = process_cpu(process.pid), max(thread_cpu(process.pid).values())
                except (OSError, ValueError):
                    sample = None
                first_text = events.wait_for(lambda e: e["type"] == "text", 0)
                if first_text is None and sample:
                    cpu, worker = sample[0], sample[1] / TICKS
            ended = events.wait_for(lambda e: e["type"] == "ended", 0)
            time.sleep(0.005)
        usage = reap(process, started)
        events.join()
        settled = [e["text"] for _, e in events.lines if e.get("type") == "text" and e["isSettled"]]
        texts = [e["text"] for _, e in events.lines if e.get("type") == "text"]
        figures = {
            "check ran": checked,
            "stopped early": stop_early,
            "spawn -> listening s": listening - started if listening else None,
            "spawn -> first text s": first_text - started if first_text else None,
            "cpu by first text s": cpu if first_text else None,
            "worker thread cpu s": worker if first_text else None,
            "settled": " ".join(settled),
            "last text": texts[-1] if texts else None,
            "stdin close -> ended s": ended - closed if ended else None,
            "session cpu s": usage.cpu,
        }
        log("model check: " + ", ".join(
            f"{k} {v:.3f}" if isinstance(v, float) else f"{k} {v!r}" for k, v in figures.items()))
        return figures
    finally:
        stop_spinning(spinning)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--sessions", type=int, default=4)
    parser.add_argument("--core", type=int, default=None, help="the core to run the sessions on")
    parser.add_argument("--burners", type=int, default=0,
                        help="busy loops sharing that core (needs --core)")
    parser.add_argument("--no-record", action="store_true",
                        help="a state folder that cannot be made, so that no pass is recorded and "
                             "every session checks its model, as before passes were recorded")
    parser.add_argument("--settle-first", action="store_true",
                        help="stop the first session only once its settled text has come, as a "
                             "dictation of some length would be, so that its check can end")
    args = parser.parse_args()
    if args.burners and args.core is None:
        parser.error("--burners needs --core")
    dictate = (args.build / "bin" / "dictate").resolve()
    clip = next(clip for clip in load_clips() if clip.name == "goforward")
    root = pathlib.Path(tempfile.mkdtemp(prefix="dictate-bench-model-check-"))
    pulse = PulseServer()
    microphone = Microphone(pulse)
    try:
        copy_model(root / "data")
        time.sleep(SETTLE_SECONDS)
        state = root / "state"
        if args.no_record:
            state.write_text("")  # a file: no folder can be made below it
        env = dict(pulse.env, XDG_DATA_HOME=str(root / "data"), XDG_DATA_DIRS=str(root / "none"),
                   XDG_STATE_HOME=str(state))
        rows = [run_session(dictate, env, microphone, clip, state, args.core,
                            args.burners, stop_early=not (args.settle_first and index == 0))
                for index in range(args.sessions)]
    finally:
        microphone.close()
        pulse.stop()
        shutil.rmtree(root, ignore_errors=True)
    for label, chosen in (("checked", [r for r in rows if r["check ran"] and r["stopped early"]]),
                          ("not checked",
                           [r for r in rows if not r["check ran"] and r["stopped early"]])):
        if not chosen:
            continue
        cpu = [r["cpu by first text s"] for r in chosen if r["cpu by first text s"]]
        first = [r["spawn -> first text s"] for r in chosen if r["spawn -> first text s"]]
        spread = (f"CPU by the first text {min(cpu):.2f}-{max(cpu):.2f} s, spawn to first text "
                  f"{min(first):.2f}-{max(first):.2f} s" if cpu and first else "no text")
        log(f"model check: {label}: {len(chosen)} sessions, {spread}, settled text in "
            f"{sum(1 for r in chosen if r['settled'])}, any text before ended in "
            f"{sum(1 for r in chosen if r['last text'])}")


if __name__ == "__main__":
    main()
