"""Figure 6: CPU while listening to silence, as a share of one core, beside parec capturing the
same silence at the same time."""

import subprocess
import time

from context import log
from processes import cpu_seconds, end
from session import DictateSession
from startup import parec_command
from stats import Sample
from table import SHARE, Row

# Start-up (the model's trial and load) is over by then; the window measures listening alone.
SETTLE_SECONDS = 5.0
GOAL = 0.02


def measure_once(context):
    context.microphone.wait_until_played()
    session = DictateSession(context.dictate, context.env)
    parec = subprocess.Popen(parec_command(), env=context.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not session.wait_for_type("listening", timeout=20):
            return None, None
        time.sleep(SETTLE_SECONDS)
        started = time.monotonic()
        ours, theirs = cpu_seconds(session.process.pid), cpu_seconds(parec.pid)
        time.sleep(context.idle_seconds)
        ours, theirs = cpu_seconds(session.process.pid) - ours, cpu_seconds(parec.pid) - theirs
        elapsed = time.monotonic() - started
        return ours / elapsed, theirs / elapsed
    finally:
        session.close_stdin()
        session.finish()
        end(parec)


def measure(context):
    ours, reference = Sample(), Sample()
    for _ in range(context.runs):
        share, parec_share = measure_once(context)
        ours.add(share)
        reference.add(parec_share)
    log(f"6: {ours.values}, parec {reference.values}")
    return [Row("6", f"CPU listening to {context.idle_seconds:.0f} s of silence, share of one core",
                SHARE, ours, reference, "parec on the same source, same time", "≤ 2 %",
                lambda o, r, x: o.median <= GOAL)]
