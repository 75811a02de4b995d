"""The README, the manual page and the protocol schema agree: every event and problem code is in
all three, the rule of texts after a settled one is stated the same way, and every event line
they show is one the schema admits, with the examples of a session following that rule."""

import json
import pathlib
import re
import subprocess

import pytest

from protocol_lines import line_problems

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCHEMA = json.loads((ROOT / "docs" / "protocol.schema.json").read_text(encoding="utf-8"))
README = (ROOT / "README.md").read_text(encoding="utf-8")
MANUAL_SOURCE = (ROOT / "docs" / "dictate.1").read_text(encoding="utf-8")
MANUAL = subprocess.run(["groff", "-man", "-Tutf8", "-P-c", "-P-b", "-P-u"],
                        input=MANUAL_SOURCE.encode(), capture_output=True,
                        check=True).stdout.decode()
EVENTS = SCHEMA["$defs"]["event"]["properties"]["type"]["enum"]
PROBLEMS = SCHEMA["$defs"]["problemCode"]["enum"]
# The one rule for texts after a settled text, in the words each document states it with.
AFRESH = "start afresh"


def readme_section(title):
    start = README.index(title)
    following = re.search(r"^#{2,3} ", README[start + len(title):], re.MULTILINE)
    return README[start:start + len(title) + following.start()] if following else README[start:]


def event_lines(text):
    """Every line that shows one whole event or list, as the tool would write it."""
    return [line.strip() for line in text.splitlines()
            if re.fullmatch(r"\s*(\{\"(type|microphone|problem)\".*\}|\[.*\])\s*", line)]


def manual_lines():
    # groff writes the manual's \- and quotes as other characters: the source's lines count.
    source = MANUAL_SOURCE.replace("\\-", "-").replace("\\(dq", '"')
    return event_lines(re.sub(r"^\.\w+.*$", "", source, flags=re.MULTILINE))


@pytest.mark.parametrize("event", EVENTS)
def test_every_event_is_in_the_readme_and_the_manual(event):
    assert re.search(rf"^\| {event} \|", README, re.MULTILINE), event
    assert re.search(rf"^       {event}\b", MANUAL, re.MULTILINE), event


@pytest.mark.parametrize("code", PROBLEMS)
def test_every_problem_code_is_explained_in_the_readme_and_the_manual(code):
    assert re.search(rf"^\| `{code}` \|", README, re.MULTILINE), code
    # And in the words a user can be shown on Linux.
    assert f"`{code}`" in readme_section("### Problems, in words a user can read"), code
    assert re.search(rf"^\s+{code}\b", MANUAL, re.MULTILINE), code


def test_texts_after_a_settled_one_start_afresh_in_every_document():
    text = SCHEMA["$defs"]["text"]["description"]
    for name, document in [("schema", text), ("README", README), ("manual", MANUAL)]:
        assert AFRESH in " ".join(document.split()), name
    assert "usually" not in text


def test_every_document_says_the_growing_texts_are_kept_steady_on_linux():
    text = SCHEMA["$defs"]["text"]["description"]
    for name, document in [("schema", text), ("README", README), ("manual", MANUAL)]:
        assert "growing texts of" in " ".join(document.split()), name
        assert "kept steady" in " ".join(document.split()), name


@pytest.mark.parametrize("name, lines", [("README", event_lines(README)),
                                         ("manual", manual_lines())])
def test_every_event_line_shown_is_one_the_schema_admits(name, lines):
    assert lines, name
    for line in lines:
        assert line_problems(line) == [], (name, line)


@pytest.mark.parametrize("name, lines", [("README", event_lines(README)),
                                         ("manual", manual_lines())])
def test_no_text_shown_after_a_settled_one_repeats_it(name, lines):
    settled = None
    for line in lines:
        event = json.loads(line)
        if isinstance(event, list) or event.get("type") != "text":
            settled = None if isinstance(event, list) or event["type"] == "ended" else settled
            continue
        if settled:
            assert not event["text"].startswith(settled), (name, line)
        settled = event["text"] if event["isSettled"] else settled


def test_the_manual_shows_the_readmes_real_session():
    readme = [line for line in event_lines(README) if '"text"' in line]
    assert [line for line in manual_lines() if '"text"' in line] == readme
