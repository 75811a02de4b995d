"""Figure 5b: stdin closed in the middle of speech → `ended`."""

import time

from context import log
from session import DictateSession
from stats import Sample
from table import MS, Row, median_below

GRACE_PERIOD = 1.5
LEAD_SECONDS = 1.0
# Where in its speech the clip is cut off.
CUT_AT = 0.6
LONGEST_FIRST = 3


def stop_during_speech(context, clip):
    microphone = context.microphone
    microphone.wait_until_played()
    session = DictateSession(context.dictate, context.env)
    listening = session.wait_for_type("listening", timeout=20)
    elapsed = last_words = None
    if listening:
        time.sleep(max(0.0, listening[0] + LEAD_SECONDS - time.monotonic()))
        played = time.monotonic()
        microphone.play(clip.pcm)
        time.sleep(max(0.0, played + CUT_AT * clip.speech_end - time.monotonic()))
    closed = session.close_stdin()
    ended = session.wait_for_type("ended", timeout=GRACE_PERIOD + 5)
    session.finish()
    if listening and ended:
        elapsed = ended[0] - closed
        last_words = session.wait_for(
            lambda at, e: e.get("type") == "text" and e.get("isSettled") and at >= closed, 0)
    microphone.wait_until_played()
    return elapsed, last_words is not None


def measure(context):
    # The longer clips, so that the cut falls well after the model is ready.
    clips = sorted(context.clips, key=lambda c: c.seconds, reverse=True)[:LONGEST_FIRST]
    latencies = Sample()
    settled = timer = 0
    for index in range(context.runs):
        for clip in clips:
            elapsed, had_last_words = stop_during_speech(context, clip)
            latencies.add(elapsed)
            settled += had_last_words
            timer += elapsed is not None and elapsed >= GRACE_PERIOD - 0.05
    log(f"5b: {latencies.values}")
    return [Row("5b", "stdin closed during speech → `ended`", MS, latencies,
                goal="well under 1.5 s (median ≤ 0.75 s)", met=median_below(GRACE_PERIOD / 2),
                note=(f"{settled} of {len(latencies.values)} stops delivered the last words as a "
                      f"settled text before `ended`; {timer} ended by the 1.5 s timer"))]
