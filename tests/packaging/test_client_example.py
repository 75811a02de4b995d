"""The client examples, in Python (the README's) and in plain Node.js, run against
dictate-scripted: both show the same session the same way."""

import json
import os
import pathlib
import subprocess

import pytest

from scenario_schema import assert_valid_scenario

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
CLIENTS = {
    "python": ["/usr/bin/python3", EXAMPLES / "dictate_client.py"],
    "node": ["node", EXAMPLES / "dictate_client.mjs"],
}
DICTATE_SCRIPTED = os.environ.get("DICTATE_SCRIPTED", "")

DESK = {
    "devices": [{"uniqueID": "desk", "localizedName": "Desk Mic", "type": "microphone"}],
    "defaultDevice": "desk",
}

CASES = {
    "session stopped by closing stdin": (
        {
            **DESK,
            "events": [
                {"at": 0.1, "buffer": {"channels": [-25]}},
                {"at": 0.2, "buffer": {"channels": [0]}},
                {"at": 0.3, "result": {"text": "öffne die"}},
                {"at": 0.4, "result": {"text": "öffne die Datei", "isFinal": True}},
                {"at": 0.5, "buffer": {"channels": [-60]}},
                {"at": 0.6, "result": {"text": "und 💾"}},
            ],
            "stdinClosesAt": 1.0,
            "endAudio": {"after": 0.2, "result": {"text": "und 💾 sie", "isFinal": True}},
        },
        [
            "Listening on Desk Mic; press Enter to stop.",
            "level [##########          ]",
            "level [####################]",
            "text  öffne die",
            "text  öffne die Datei",
            "level [                    ]",
            "text  öffne die Datei und 💾",
            "text  öffne die Datei und 💾 sie",
            "message öffne die Datei und 💾 sie",
        ],
    ),
    "microphone unplugged": (
        {
            **DESK,
            "events": [
                {"at": 0.1, "result": {"text": "hello", "isFinal": True}},
                {"at": 0.2, "disconnect": "desk"},
            ],
        },
        [
            "Listening on Desk Mic; press Enter to stop.",
            "text  hello",
            "problem not_connected",
            "message hello",
        ],
    ),
    # Stopped mid-utterance, and the recognizer never settles it: the last words are kept.
    # Settled texts join with a space, but not after a line break.
    "last text never settled": (
        {
            **DESK,
            "events": [
                {"at": 0.1, "result": {"text": "Dear Ann,\n", "isFinal": True}},
                {"at": 0.2, "result": {"text": "Thanks.", "isFinal": True}},
                {"at": 0.3, "result": {"text": "See you"}},
            ],
            "stdinClosesAt": 1.0,
        },
        [
            "Listening on Desk Mic; press Enter to stop.",
            # The line break is printed as one.
            "text  Dear Ann,", "",
            "text  Dear Ann,", "Thanks.",
            "text  Dear Ann,", "Thanks. See you",
            "message Dear Ann,", "Thanks. See you",
        ],
    ),
    "no microphone": (
        {"devices": [], "defaultDevice": None},
        ["problem no_microphone", "message "],
    ),
}


@pytest.mark.parametrize("client", CLIENTS.values(), ids=CLIENTS.keys())
@pytest.mark.parametrize("scenario, expected", CASES.values(), ids=CASES.keys())
def test_client_example(tmp_path, client, scenario, expected):
    assert os.access(DICTATE_SCRIPTED, os.X_OK), "set DICTATE_SCRIPTED to dictate-scripted"
    assert_valid_scenario(scenario)
    scenario_path = tmp_path / "scenario.json"
    scenario_path.write_text(json.dumps(scenario), encoding="utf-8")
    done = subprocess.run(
        [*client, "en-US", DICTATE_SCRIPTED],
        input="\n",
        env={**os.environ, "DICTATE_SCENARIO": str(scenario_path), "PYTHONIOENCODING": "utf-8"},
        capture_output=True,
        encoding="utf-8",
        timeout=20,
    )
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.splitlines() == expected


def test_the_readme_quotes_the_python_client():
    readme = (EXAMPLES.parent / "README.md").read_text(encoding="utf-8")
    quoted = readme.split("```python\n", 1)[1].split("```", 1)[0]
    example = CLIENTS["python"][1].read_text(encoding="utf-8").splitlines()
    assert [line for line in quoted.splitlines() if line and line not in example] == []
