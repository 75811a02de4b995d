#!/usr/bin/python3
"""Checks scenario files against docs/scenario.schema.json, and the schema against the scripted
world: a scenario that dictate-scripted accepts must be valid, and one it refuses (exit status 2)
must not be, unless it is not JSON at all.

As a module: `scenario_problems(value)` lists what the schema finds wrong with a scenario (empty
when valid), `assert_valid_scenario(value)` fails with it, and `disagreement(path, scripted)` says
where the schema and dictate-scripted differ on one file. As a program:
`scenario_schema.py --scripted EXE PATH...` checks every file (folders: every file in them) and
exits 1 on a disagreement or when no file was checked.
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys

import jsonschema

SCHEMA = pathlib.Path(__file__).resolve().parents[2] / "docs" / "scenario.schema.json"
_validator = None


def validator():
    global _validator
    if _validator is None:
        schema = json.loads(SCHEMA.read_text(encoding="utf-8"))
        jsonschema.Draft202012Validator.check_schema(schema)
        _validator = jsonschema.Draft202012Validator(schema)
    return _validator


def scenario_problems(value):
    errors = sorted(validator().iter_errors(value), key=lambda e: e.json_path)
    return [f"{error.message} (at {error.json_path})" for error in errors]


def assert_valid_scenario(value):
    problems = scenario_problems(value)
    assert not problems, "scenario outside the schema:\n" + "\n".join(problems)


def _reject_constant(name):
    raise ValueError(f"{name} is not JSON")


def accepted_by_scripted(path, scripted):
    done = subprocess.run([scripted, "list"], env={"DICTATE_SCENARIO": str(path)},
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    assert done.returncode in (0, 2), f"{path}: dictate-scripted exited {done.returncode}"
    return done.returncode == 0, done.stderr.decode(errors="replace").strip()


def disagreement(path, scripted):
    """None when the schema and dictate-scripted agree on the file, else what differs."""
    accepted, complaint = accepted_by_scripted(path, scripted)
    try:
        value = json.loads(pathlib.Path(path).read_bytes(), parse_constant=_reject_constant)
    except ValueError as error:
        return f"{path}: accepted by dictate-scripted, but not JSON: {error}" if accepted else None
    problems = scenario_problems(value)
    if accepted and problems:
        return f"{path}: accepted by dictate-scripted, outside the schema: {problems}"
    if not accepted and not problems:
        return f"{path}: refused by dictate-scripted ({complaint}), valid under the schema"
    return None


def files_in(paths):
    for path in map(pathlib.Path, paths):
        if path.is_dir():
            yield from sorted(p for p in path.iterdir() if p.is_file())
        elif path.is_file():
            yield path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scripted", default=os.environ.get("DICTATE_SCRIPTED"), required=False)
    parser.add_argument("paths", nargs="+")
    arguments = parser.parse_args()
    checked = 0
    differing = 0
    for path in files_in(arguments.paths):
        checked += 1
        found = disagreement(path, arguments.scripted)
        if found:
            differing += 1
            print(found)
    print(f"{checked} scenarios checked, {differing} where the schema and dictate-scripted differ")
    if checked == 0:
        print("no scenarios to check: run this together with the tests that record them")
    return 1 if differing or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
