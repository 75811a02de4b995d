"""Figure 8: instructions per captured buffer on the main thread, counted by callgrind on
dictate-scripted. A session of N buffers and one of 2N differ only in the N extra buffers, so the
difference over N is the cost of one buffer, whatever start-up and ending cost."""

import json
import os
import re
import subprocess

from context import log, require
from stats import Sample
from table import COUNT, Row

BUFFERS = 1000
# The Linux world's capture fragment; levels then go out every fourth buffer.
BUFFER_SECONDS = 0.02
# The append-and-meter path: what the core does with one buffer.
CORE_PATH = "Listener::captureOutput*"


def scenario(path, buffers):
    last = buffers * BUFFER_SECONDS
    with open(path, "w") as f:
        json.dump({
            "stdinClosesAt": last + 0.5,
            "endAudio": {"after": 0.01, "error": {"code": 1}},
            "events": [{"at": BUFFER_SECONDS, "every": BUFFER_SECONDS, "count": buffers,
                        "buffer": {"channels": [-30]}}],
        }, f)


def instructions(context, work_dir, buffers, toggle=None):
    path = os.path.join(work_dir, f"buffers-{buffers}.json")
    scenario(path, buffers)
    out = os.path.join(work_dir, f"callgrind-{buffers}-{bool(toggle)}.out")
    argv = [require("valgrind"), "--tool=callgrind", f"--callgrind-out-file={out}"]
    if toggle:
        argv.append(f"--toggle-collect={toggle}")
    done = subprocess.run([*argv, str(context.scripted), "listen", "en-US"],
                          env=dict(os.environ, DICTATE_SCENARIO=path), capture_output=True,
                          text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError(f"dictate-scripted under callgrind: {done.stderr[-2000:]}")
    levels = done.stdout.count('"type":"level"')
    match = re.search(r"Collected : (\d+)", done.stderr) or re.search(r"I\s+refs:\s+([\d,]+)",
                                                                       done.stderr)
    return int(match.group(1).replace(",", "")), levels


def per_buffer(context, work_dir, toggle=None):
    single, levels_single = instructions(context, work_dir, BUFFERS, toggle)
    double, levels_double = instructions(context, work_dir, 2 * BUFFERS, toggle)
    return (double - single) / BUFFERS, (levels_double - levels_single) / BUFFERS


def measure(context, work_dir):
    core, levels = per_buffer(context, work_dir, CORE_PATH)
    whole, _ = per_buffer(context, work_dir)
    log(f"8: core {core}, whole {whole}, levels per buffer {levels}")
    return [
        Row("8", "instructions per captured buffer, `Listener::captureOutput` and below", COUNT,
            Sample([core]), goal="a repeatable count",
            note=(f"buffers every {BUFFER_SECONDS * 1000:.0f} ms, {levels:.2f} `level` events per "
                  f"buffer; the whole main thread of dictate-scripted, scripted world included: "
                  f"{whole:.0f} per buffer")),
    ]
