"""The results table: one row per figure, dictate beside its reference, as Markdown (which reads
well in a terminal too)."""

import dataclasses
from typing import Callable, Optional

from stats import Sample, ratio


@dataclasses.dataclass
class Unit:
    scale: float
    suffix: str
    digits: int

    def show(self, value):
        return f"{value * self.scale:.{self.digits}f}{self.suffix}"


MS = Unit(1000, " ms", 1)
PERCENT = Unit(100, " %", 2)
SHARE = Unit(100, " %", 1)
MB = Unit(1 / 1024, " MB", 1)  # from kB
XRT = Unit(1, " s/s", 3)
COUNT = Unit(1, "", 0)
FRACTION = Unit(1, "", 3)  # one count over another


@dataclasses.dataclass
class Row:
    key: str
    title: str
    unit: Unit
    ours: Sample
    reference: Optional[Sample] = None
    reference_name: str = ""
    goal: str = ""
    # Given (ours, reference, ratio), whether the goal is met; None: nothing to judge.
    met: Optional[Callable] = None
    note: str = ""

    @property
    def ratio(self):
        return ratio(self.ours, self.reference) if self.reference is not None else None

    def verdict(self):
        if self.met is None or not self.ours:
            return ""
        return "yes" if self.met(self.ours, self.reference, self.ratio) else "**no**"


def show(unit, sample):
    if sample is None:
        return ""
    if not sample:
        return "no data"
    if len(sample.values) == 1:
        return unit.show(sample.median)
    return f"{unit.show(sample.median)} ({unit.show(sample.low)}–{unit.show(sample.high)}, n={len(sample.values)})"


def render(rows):
    lines = [
        "| # | figure | dictate: median (min–max) | reference: median (min–max) | ratio | goal | met |",
        "|---|---|---|---|---|---|---|",
    ]
    notes = []
    for row in rows:
        reference = show(row.unit, row.reference)
        if reference and row.reference_name:
            reference = f"{row.reference_name}: {reference}"
        r = row.ratio
        lines.append(
            f"| {row.key} | {row.title} | {show(row.unit, row.ours)} | {reference} | "
            f"{'' if r is None else f'{r:.2f}×'} | {row.goal} | {row.verdict()} |")
        if row.note:
            notes.append(f"- {row.key}: {row.note}")
    return "\n".join(lines + ([""] + notes if notes else []))


def within_ratio(limit):
    return lambda ours, reference, r: r is not None and r <= limit


def at_least_ratio(limit):
    return lambda ours, reference, r: r is not None and r >= limit


def median_below(limit):
    return lambda ours, reference, r: ours.median <= limit
