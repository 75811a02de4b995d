#!/usr/bin/env python3
"""dictate-models and the hub's own Python client on one cache, run once by hand (the client is a
throwaway oracle from PyPI, never a dependency): each reuses the other's download offline, and
both at once on an empty cache fetch one blob each and leave no partial file. Prints a line per
check and the seconds of dictate-models' own steps.

    bench/hub_interop.py --build build --python /path/to/venv/bin/python [--model openai/whisper-tiny]
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

FILES = ["config.json", "generation_config.json", "model.safetensors", "vocab.json", "merges.txt",
         "tokenizer.json", "added_tokens.json", "preprocessor_config.json"]
CLIENT = ("import sys\nfrom huggingface_hub import hf_hub_download\n"
          "for name in sys.argv[2:]:\n    hf_hub_download(sys.argv[1], name)\n")


def timed(command, env):
    started = time.monotonic()
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    return done.returncode, time.monotonic() - started, done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--python", required=True, help="a Python with huggingface_hub")
    parser.add_argument("--model", default="openai/whisper-tiny")
    args = parser.parse_args()
    tool = str(pathlib.Path(args.build).resolve() / "bin" / "dictate-models")
    client = [args.python, "-c", CLIENT, args.model, *FILES]
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)

        def env(cache, **more):
            return dict(os.environ, HF_HUB_CACHE=str(root / cache),
                        XDG_CONFIG_HOME=str(root / "config"), **more)

        checks = [
            ("client, then dictate-models offline", [client, [tool, "get", args.model]], "a",
             [{}, {"HF_HUB_OFFLINE": "1"}]),
            ("dictate-models, then the client offline", [[tool, "get", args.model], client], "b",
             [{}, {"HF_HUB_OFFLINE": "1"}]),
        ]
        for name, commands, cache, extras in checks:
            results = [timed(c, env(cache, **e)) for c, e in zip(commands, extras)]
            print(f"{name}: statuses {[r[0] for r in results]}, "
                  f"seconds {[round(r[1], 2) for r in results]}")
        started = [subprocess.Popen(c, env=env("c"), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
                   for c in ([tool, "get", args.model], client)]
        statuses = [p.wait() for p in started]
        blobs = list((root / "c" / ("models--" + args.model.replace("/", "--")) / "blobs").iterdir())
        print(f"both at once: statuses {statuses}, {len(blobs)} blobs, "
              f"{sum(b.name.endswith('.incomplete') for b in blobs)} partial")
        status, seconds, _ = timed([tool, "get", args.model], env("c", HF_HUB_OFFLINE="1"))
        print(f"dictate-models offline on that cache, every file checked: status {status}, "
              f"{seconds:.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
