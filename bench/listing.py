"""Figure 2: `dictate list` against `pactl list short sources`, wall time."""

import json

from context import log
from processes import run
from stats import Sample
from table import MS, Row, within_ratio


def measure(context):
    ours, reference = Sample(), Sample()
    for i in range(context.quick_runs * 2):
        steps = [
            (ours, [str(context.dictate), "list"]),
            (reference, ["pactl", "list", "short", "sources"]),
        ]
        for sample, argv in steps if i % 2 == 0 else reversed(steps):
            usage = run(argv, context.env)
            if usage.status != 0:
                raise RuntimeError(f"{argv} exited with {usage.status}")
            if argv[0] == str(context.dictate) and len(json.loads(usage.stdout)) != 2:
                raise RuntimeError(f"dictate list saw other microphones: {usage.stdout!r}")
            sample.add(usage.wall)
    log(f"2: list {ours.values}, pactl {reference.values}")
    return [Row("2", "`list` wall time", MS, ours, reference, "pactl list short sources",
                "≤ 1.0×", within_ratio(1.0))]
