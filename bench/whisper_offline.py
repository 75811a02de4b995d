#!/usr/bin/env python3
"""Whisper offline: the six clips, each from a fresh engine, through the engine as the speech
worker drives it (bench/whisper/WhisperDriver.cpp): word accuracy and CPU seconds per audio second
for each model, with the context sized to the utterance and with the 30-s window.

    bench/whisper_offline.py --build build [--models tiny,base] [--contexts sized,window]
    bench/whisper_offline.py --build build --prompts [--language fr-CA|es-MX] [--jobs 2]

With --prompts, instead: the held-out telephone prompts of bench/voices.py, each from a fresh
engine with the sized context: words right of words said. With --language fr-CA or es-MX as well:
the French or Spanish prompts of bench/languages.py, dictated in that locale.

Models are found in the hub cache ($HF_HUB_CACHE, else $HF_HOME/hub, else ~/.cache/huggingface/
hub) as openai/whisper-<name>."""

import argparse
import json
import os
import pathlib
import concurrent.futures
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from clips import load_clips  # noqa: E402
from words import accuracy, word_errors, words_of  # noqa: E402
import languages  # noqa: E402
import voices  # noqa: E402


def hub_cache():
    if os.environ.get("HF_HUB_CACHE"):
        return pathlib.Path(os.environ["HF_HUB_CACHE"])
    if os.environ.get("HF_HOME"):
        return pathlib.Path(os.environ["HF_HOME"]) / "hub"
    return pathlib.Path.home() / ".cache" / "huggingface" / "hub"


def snapshot(name):
    model = hub_cache() / f"models--openai--whisper-{name}"
    ref = model / "refs" / "main"
    if ref.exists():
        return model / "snapshots" / ref.read_text().strip()
    found = sorted((model / "snapshots").glob("*"))
    return found[0] if found else None


def run(driver, folder, context, clips):
    done = subprocess.run([driver, str(folder), "en-US", context, *[str(c.path) for c in clips]],
                          capture_output=True, text=True, check=True)
    return [json.loads(line) for line in done.stdout.splitlines()]


def held_out_prompts(driver, models, jobs, locale="en-US"):
    if locale == "en-US":
        _, held_out = voices.prompts()
        heard_words = words_of
    else:
        held_out, heard_words = languages.prompts(locale), languages.words
    print(f"| model | {locale} prompts | words right | word accuracy | CPU s per audio s |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as work:
        for clip in held_out:
            if locale == "en-US":
                voices.convert(clip, pathlib.Path(work))
            else:
                clip.convert(work)
        for name in models:
            folder = snapshot(name)
            if not folder:
                continue
            chunks = [held_out[i::jobs] for i in range(jobs)]
            with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
                answers = list(pool.map(
                    lambda chunk: subprocess.run(
                        [driver, str(folder), locale, "sized", *[str(c.raw) for c in chunk]],
                        capture_output=True, text=True, check=True).stdout.splitlines(),
                    chunks))
            by_path = {json.loads(line)["clip"]: json.loads(line) for a in answers for line in a}
            said = errors = 0
            cpu = audio = 0.0
            for clip in held_out:
                result = by_path[str(clip.raw)]
                wrong = word_errors(clip.said, heard_words(" ".join(result["texts"])))
                said, errors = said + len(clip.said), errors + wrong
                cpu, audio = cpu + result["cpuSeconds"], audio + result["audioSeconds"]
                if wrong:
                    print(f"  {name} {clip.name}: {wrong} wrong of {' '.join(clip.said)}: "
                          f"{' | '.join(result['texts'])}", file=sys.stderr)
            print(f"| whisper-{name} | {len(held_out)} | {said - errors} of {said} | "
                  f"{accuracy(errors, said):.3f} | {cpu / audio:.3f} |", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--models", default="tiny,base")
    parser.add_argument("--contexts", default="sized,window")
    parser.add_argument("--runs", type=int, default=3, help="runs for the CPU figure (median)")
    parser.add_argument("--prompts", action="store_true")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--language", default="en-US", choices=["en-US", *languages.SETS],
                        help="with --prompts: the prompts of this locale")
    args = parser.parse_args()
    driver = pathlib.Path(args.build) / "bin" / "dictate-bench-whisper"
    if args.prompts:
        held_out_prompts(driver, args.models.split(","), args.jobs, args.language)
        return
    clips = load_clips()
    print("| model | context | word accuracy | words wrong of 75 | CPU s per audio s (median of "
          f"{args.runs}) | model load CPU s | clips decoded again in the window |")
    print("|---|---|---|---|---|---|---|")
    for name in args.models.split(","):
        folder = snapshot(name)
        if not folder:
            print(f"whisper-{name}: not in {hub_cache()}", file=sys.stderr)
            continue
        for context in args.contexts.split(","):
            cpus, loads = [], []
            for _ in range(args.runs):
                results = run(driver, folder, context, clips)
                cpus.append(sum(r["cpuSeconds"] for r in results) /
                            sum(r["audioSeconds"] for r in results))
                loads.append(sum(r["loadCpuSeconds"] for r in results) / len(results))
            errors = total = again = 0
            for clip, result in zip(clips, results):
                said, heard = clip.said.split(), words_of(" ".join(result["texts"]))
                wrong = word_errors(said, heard)
                errors, total = errors + wrong, total + len(said)
                again += any(d["frames"] == 3000 for d in result["decodes"]) and context != "window"
                print(f"  {name} {context} {clip.name}: {wrong} wrong: {' | '.join(result['texts'])}",
                      file=sys.stderr)
            cpus.sort()
            loads.sort()
            print(f"| whisper-{name} | {context} | {accuracy(errors, total):.3f} | {errors} | "
                  f"{cpus[len(cpus) // 2]:.3f} ({cpus[0]:.3f}–{cpus[-1]:.3f}) | "
                  f"{loads[len(loads) // 2]:.2f} | {again} |", flush=True)


if __name__ == "__main__":
    main()
