#!/usr/bin/python3
"""Measures dictate on this machine and prints the table: each figure beside the same figure of
the tool a user would pick instead, measured in the same run, with the ratio. See README.md."""

import argparse
import pathlib
import re
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import dictation  # noqa: E402
import hotpath  # noqa: E402
import idle  # noqa: E402
import listing  # noqa: E402
import startup  # noqa: E402
import stopping  # noqa: E402
from clips import load_clips  # noqa: E402
from context import Context, log, require  # noqa: E402
from machine import describe  # noqa: E402
from stats import Sample  # noqa: E402
from table import render  # noqa: E402

GROUPS = ["startup", "list", "dictation", "stop", "idle", "hotpath"]
README = HERE / "README.md"
BEGIN, END = "<!-- table: begin -->", "<!-- table: end -->"


def arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", type=pathlib.Path, default=HERE.parent / "build",
                        help="build directory holding bin/dictate and bin/dictate-scripted")
    parser.add_argument("--runs", type=int, default=3,
                        help="runs of each clip session, stop and idle window (default 3)")
    parser.add_argument("--quick-runs", type=int, default=10,
                        help="runs of the sub-second figures (default 10)")
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--quick", action="store_true",
                        help="one run of everything, a 10 s idle window: a smoke run")
    parser.add_argument("--only", default=",".join(GROUPS),
                        help=f"comma-separated groups among {', '.join(GROUPS)}")
    parser.add_argument("--update-readme", action="store_true",
                        help="also write the table into bench/README.md")
    options = parser.parse_args()
    if options.quick:
        options.runs, options.quick_runs, options.idle_seconds = 1, 3, 10
    options.only = [g.strip() for g in options.only.split(",") if g.strip()]
    unknown = set(options.only) - set(GROUPS)
    if unknown:
        parser.error(f"unknown groups {sorted(unknown)}")
    return options


def clip_details(ours, reference, live):
    """One line per clip: medians over its runs, and what was heard (the first run's text, marked
    when another run heard something else)."""

    def of(runs, clip):
        return [r for _, r in runs if r.clip is clip]

    def median(values):
        values = [v for v in values if v is not None]
        return f"{Sample(values).median:.2f}" if values else "–"

    def text(runs):
        texts = [r.text for r in runs]
        return texts[0] + (" (other runs differ)" if len(set(texts)) > 1 else "")

    lines = ["| clip | seconds | speech ends | CPU s: dictate | -infile | -inmic | "
             "settled after s: dictate | -inmic | dictate heard | -infile heard |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    clips = []
    for _, r in ours:
        if r.clip not in clips:
            clips.append(r.clip)
    for clip in clips:
        mine, theirs, listening = of(ours, clip), of(reference, clip), of(live, clip)
        lines.append(
            f"| {clip.name} | {clip.seconds:.2f} | {clip.speech_end:.2f} | "
            f"{median(r.cpu for r in mine)} | {median(r.cpu for r in theirs)} | "
            f"{median(r.cpu for r in listening)} | {median(r.settle_latency for r in mine)} | "
            f"{median(r.settle_latency for r in listening)} | {text(mine)} | {text(theirs)} |")
    return "\n".join(lines)


def update_readme(report):
    text = README.read_text()
    pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
    if not pattern.search(text):
        raise SystemExit(f"bench: {README} has no {BEGIN} … {END} section")
    README.write_text(pattern.sub(lambda _: f"{BEGIN}\n{report}\n{END}", text))


def main():
    options = arguments()
    dictate = options.build / "bin" / "dictate"
    scripted = options.build / "bin" / "dictate-scripted"
    for executable in (dictate, scripted) if "hotpath" in options.only else (dictate,):
        if not executable.exists():
            raise SystemExit(f"bench: {executable} not found; build first (see bench/README.md)")
    for tool in ("pulseaudio", "pactl", "parec", "pocketsphinx_continuous", "valgrind"):
        require(tool)

    context = Context(dictate=dictate, scripted=scripted, runs=options.runs,
                      quick_runs=options.quick_runs, idle_seconds=options.idle_seconds,
                      clips=load_clips())
    rows, details = [], ""
    with tempfile.TemporaryDirectory(prefix="dictate-bench-") as work_dir:
        context.start_audio()
        try:
            if "startup" in options.only:
                rows += startup.measure(context, work_dir)
            if "list" in options.only:
                rows += listing.measure(context)
            if "dictation" in options.only:
                found, ours, reference, live = dictation.measure(context)
                rows += found
                details = clip_details(ours, reference, live)
            if "stop" in options.only:
                rows += stopping.measure(context)
            if "idle" in options.only:
                rows += idle.measure(context)
        finally:
            context.stop_audio()
        if "hotpath" in options.only:
            rows += hotpath.measure(context, work_dir)

    order = {key: i for i, key in enumerate(["1", "1a", "1b", "2", "3", "3b", "4", "5a", "5b", "5c", "5d", "5e", "5f", "6", "7", "8"])}
    rows.sort(key=lambda row: (order.get(row.key.split(".")[0], 99), row.key))
    report = f"Measured {describe(HERE.parent)}.\n\n{render(rows)}"
    if details:
        report += f"\n\nPer clip, medians over the runs:\n\n{details}"
    print(report)
    if options.update_readme:
        update_readme(report)
        log(f"bench: table written into {README}")


if __name__ == "__main__":
    main()
