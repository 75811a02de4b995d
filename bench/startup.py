"""Figure 1: spawn to the `listening` line, against spawn to parec's first captured byte; and how
long the model takes before the first words can come out."""

import os
import time

from context import MICROPHONE, log
from processes import end, run, time_to_first_byte
from session import DictateSession
from stats import Sample
from table import MS, Row

SILENT_CLIP_SECONDS = 0.2


def parec_command(latency_msec=20):
    return ["parec", f"--latency-msec={latency_msec}", f"--device={MICROPHONE}", "--raw",
            "--format=s16le", "--rate=16000", "--channels=1"]


def spawn_to_listening(context):
    """Seconds to the first byte of `listening`, and to the first `level` (the first audio
    dictate has); the session is then closed the editor's way."""
    started = time.monotonic()
    elapsed, process = time_to_first_byte([str(context.dictate), "listen", "en-US"], context.env)
    rest = process.stdout.readline()
    if b'"listening"' not in rest:
        elapsed = None
    level = None
    while elapsed is not None and level is None:
        line = process.stdout.readline()
        if not line:
            break
        if b'"level"' in line:
            level = time.monotonic() - started
    process.stdin.close()
    process.stdout.read()
    end(process)
    return elapsed, level


def spawn_to_parec_byte(context):
    elapsed, process = time_to_first_byte(parec_command(), context.env)
    end(process)
    return elapsed


def spawn_to_first_text(context, clip):
    """Speech from the moment of the spawn: the first `text` shows when the model is ready."""
    context.microphone.wait_until_played()
    context.microphone.play(clip.pcm)
    session = DictateSession(context.dictate, context.env)
    first = session.wait_for_type("text", timeout=30)
    session.close_stdin()
    session.finish()
    context.microphone.wait_until_played()
    return first[0] - session.spawned if first else None


def model_load_seconds(work_dir):
    """Wall time of the reference decoder on a short silent file: its model load, nearly all."""
    silent = os.path.join(work_dir, "silence.raw")
    with open(silent, "wb") as f:
        f.write(bytes(int(16000 * SILENT_CLIP_SECONDS) * 2))
    return run(["pocketsphinx_continuous", "-infile", silent]).wall


def measure(context, work_dir):
    ours, first_level, reference = Sample(), Sample(), Sample()
    for i in range(context.quick_runs):
        # Alternating which goes first keeps a warm-up from favouring one side.
        for step in ("dictate", "parec") if i % 2 == 0 else ("parec", "dictate"):
            if step == "parec":
                reference.add(spawn_to_parec_byte(context))
            else:
                listening, level = spawn_to_listening(context)
                ours.add(listening)
                first_level.add(level)
    log(f"1: listening {ours.values}, first level {first_level.values}, parec {reference.values}")

    clip = next(c for c in context.clips if c.name == "goforward")
    first_text, load = Sample(), Sample()
    for _ in range(context.runs):
        first_text.add(spawn_to_first_text(context, clip))
        load.add(model_load_seconds(work_dir))
        time.sleep(0.2)
    log(f"1b: first text {first_text.values}, model load {load.values}")
    return [
        Row("1", "spawn → `listening` (en-US)", MS, ours, reference,
            "parec --latency-msec=20 → first byte", "≤ 1.5× and not waiting for the model",
            lambda o, r, x: x is not None and x <= 1.5 and load and o.high < load.low),
        Row("1a", "spawn → first `level` (dictate's first audio)", MS, first_level, reference,
            "parec --latency-msec=20 → first byte", "context: the first sound either has", None),
        Row("1b", "spawn → first `text`, speaking from the spawn on (goforward)", MS, first_text,
            load, f"pocketsphinx_continuous on {SILENT_CLIP_SECONDS} s of silence (model load)",
            "context: when the first words can appear", None),
    ]
