#!/usr/bin/python3
"""Checks lines that dictate wrote on standard output against docs/protocol.schema.json.

As a module: `line_problems(line)` lists what is wrong with one line (empty when it is sound), and
`assert_protocol_lines(text)` fails with every fault of a whole stdout. As a program:
`protocol_lines.py [--schema PATH] FILE...` checks every line of the files (a stdout, or many
appended together) and exits 1 when a line is unsound or no line was checked at all.
"""

import argparse
import json
import pathlib
import sys

import jsonschema

DEFAULT_SCHEMA = pathlib.Path(__file__).resolve().parents[2] / "docs" / "protocol.schema.json"


def load_validator(schema_path=DEFAULT_SCHEMA):
    schema = json.loads(pathlib.Path(schema_path).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


_validator = None


def _default_validator():
    global _validator
    if _validator is None:
        _validator = load_validator()
    return _validator


def _reject_duplicate_keys(pairs):
    keys = [key for key, _ in pairs]
    duplicates = sorted({key for key in keys if keys.count(key) > 1})
    if duplicates:
        raise ValueError(f"duplicate keys {duplicates}")
    return dict(pairs)


def _reject_constant(name):
    # Python reads NaN and Infinity, which are not JSON and which no reader in an editor accepts.
    raise ValueError(f"{name} is not JSON")


def _has_whitespace_outside_strings(text):
    inside = escaped = False
    for character in text:
        if inside:
            if escaped:
                escaped = False
            elif character == "\\":
                escaped = True
            elif character == '"':
                inside = False
        elif character == '"':
            inside = True
        elif character in " \t\r\n":
            return True
    return False


def line_problems(line, validator=None):
    """What is wrong with one line, given as bytes or text without its line feed."""
    if isinstance(line, bytes):
        try:
            line = line.decode("utf-8")
        except UnicodeDecodeError as error:
            return [f"not UTF-8: {error}"]
    try:
        value = json.loads(
            line, object_pairs_hook=_reject_duplicate_keys, parse_constant=_reject_constant
        )
    except ValueError as error:
        return [f"not one JSON value: {error}"]
    if _has_whitespace_outside_strings(line):
        return ["not compact: whitespace between tokens"]
    validator = validator or _default_validator()
    errors = sorted(validator.iter_errors(value), key=lambda e: e.json_path)
    # A value that is not an object fails every kind's branch with the same message.
    return list(dict.fromkeys(f"{error.message} (at {error.json_path})" for error in errors))


def stdout_problems(data, validator=None):
    """(line number, line, problems) for each unsound line of a whole stdout, bytes or text."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    lines = data.split(b"\n")
    unterminated = lines.pop()
    faults = []
    for number, line in enumerate(lines, start=1):
        problems = line_problems(line, validator)
        if problems:
            faults.append((number, line, problems))
    if unterminated:
        faults.append((len(lines) + 1, unterminated, ["not ended by a line feed"]))
    return faults, len(lines) + (1 if unterminated else 0)


def _describe(origin, number, line, problems):
    shown = line.decode("utf-8", "backslashreplace")
    return f"{origin}:{number}: {shown}\n" + "".join(f"    {p}\n" for p in problems)


def assert_protocol_lines(data):
    """Fails with every unsound line of a stdout that dictate wrote."""
    faults, _ = stdout_problems(data)
    assert not faults, "lines outside the protocol:\n" + "".join(
        _describe("stdout", *fault) for fault in faults
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--schema", default=DEFAULT_SCHEMA)
    parser.add_argument("files", nargs="+", type=pathlib.Path)
    arguments = parser.parse_args()
    validator = load_validator(arguments.schema)

    checked = 0
    failed = 0
    missing = 0
    for path in arguments.files:
        if not path.exists():
            print(f"{path}: missing; nothing recorded the lines to check")
            missing += 1
            continue
        faults, count = stdout_problems(path.read_bytes(), validator)
        checked += count
        failed += len(faults)
        for fault in faults:
            sys.stdout.write(_describe(path, *fault))
    print(f"{checked} lines checked, {failed} unsound")
    if checked == 0:
        print("no lines to check: run this together with the tests that record them")
    return 1 if failed or missing or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
