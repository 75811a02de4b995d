"""docs/scenario.schema.json against the scripted world: the documented examples are valid, and on
cases chosen at the edges and on the whole fuzz corpus the schema accepts exactly what
dictate-scripted accepts."""

import json
import os
import pathlib
import re

import pytest

from scenario_schema import assert_valid_scenario, disagreement, files_in

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPTED = os.environ.get("DICTATE_SCRIPTED", "")


@pytest.fixture(scope="module")
def scripted():
    assert os.access(SCRIPTED, os.X_OK), "set DICTATE_SCRIPTED to the dictate-scripted executable"
    return SCRIPTED


def documented_scenarios():
    text = (ROOT / "docs" / "scripted-world.md").read_text(encoding="utf-8")
    blocks = re.findall(r"```json\n(.*?)```", text, re.DOTALL)
    scenarios = []
    for block in blocks:
        try:
            scenarios.append(json.loads(block))
        except ValueError:  # one event a line
            scenarios.append({"events": [json.loads(line) for line in block.splitlines()]})
    scenarios += [json.loads(row) for row in re.findall(r"^\| `(\{.*?\})`", text, re.MULTILINE)]
    return scenarios


def test_every_documented_scenario_is_valid_and_accepted(scripted, tmp_path):
    scenarios = documented_scenarios()
    assert len(scenarios) >= 5
    for number, scenario in enumerate(scenarios):
        assert_valid_scenario(scenario)
        path = tmp_path / f"{number}.json"
        path.write_text(json.dumps(scenario))
        assert disagreement(path, scripted) is None


EVENT = {"at": 1}
CASES = [
    {},
    {"os": [13, 6, 1], "devices": [], "defaultDevice": None, "recognizers": {}},
    {"os": [14, 0]},
    {"os": [14, 0, 0, 0]},
    {"os": [2**31, 0, 0]},
    {"devices": [{"uniqueID": "", "localizedName": "x", "type": "other"}]},
    {"devices": [{"uniqueID": "a", "localizedName": "x", "type": "speaker"}]},
    {"devices": [{"uniqueID": "a", "type": "microphone"}]},
    {"recognizers": {"en-us": {}, "fr-FR": {"onDevice": False}}},
    {"recognizers": {"en-US": {"onDevice": 1}}},
    {"speechAuthorization": {"status": 1}, "microphoneAccess": {"after": 2.5}},
    {"speechAuthorization": {"granted": True}},
    {"capture": {"runs": False}},
    {"capture": {"starts": False}},
    {"stdinClosesAt": None, "endAudio": None, "until": 1e9},
    {"stdinClosesAt": -1},
    {"until": 1e9 + 1},
    {"endAudio": {"after": 1}},
    {"endAudio": {"result": {"text": "a"}, "error": {"code": 3}}},
    {"spelling": 1},
    {"events": [{"buffer": {}}]},
    {"events": [{**EVENT, "buffer": {}}, {**EVENT, "buffer": {"channels": ["nan", -30, 1e300]}}]},
    {"events": [{**EVENT, "buffer": {"channels": ["loud"]}}]},
    {"events": [{**EVENT, "result": {"text": "a"}, "error": {"code": 1}, "task": 2}]},
    {"events": [{**EVENT, "nothing": True, "task": "current"}]},
    {"events": [{**EVENT, "nothing": False}]},
    {"events": [{**EVENT, "runtimeError": False}]},
    {"events": [{**EVENT, "result": {"text": "a"}, "task": 0}]},
    {"events": [{**EVENT, "disconnect": "builtin", "task": 1}]},
    {"events": [{**EVENT, "disconnect": "builtin", "runtimeError": True}]},
    {"events": [EVENT]},
    {"events": [{**EVENT, "clockStep": -5, "every": 0.001, "count": 3}]},
    {"events": [{**EVENT, "clockStep": 1, "every": 0.0005}]},
    {"events": [{**EVENT, "clockStep": 1, "count": 3}]},
    {"events": [{**EVENT, "clockStep": 1, "every": 1, "count": 0}]},
    {"events": [{**EVENT, "signal": "SIGTERM"}, {**EVENT, "signal": "SIGKILL"}]},
    {"events": [{**EVENT, "error": {"code": 2**63}}]},
    # An integer is a value: 2.0 and 2e0 are 2.
    {"os": [14.0, 1e0, 0], "speechAuthorization": {"status": 3.0}},
    {"os": [14.5, 0, 0]},
    {"events": [{**EVENT, "error": {"code": -2.0**63}, "task": 2.0}]},
    {"events": [{**EVENT, "error": {"code": 2.0**63}}]},
    {"events": [{**EVENT, "nothing": True, "task": 1.5}]},
    {"events": [{**EVENT, "clockStep": 1, "every": 1, "count": 2.0}]},
    [],
    "{}",
]


@pytest.mark.parametrize("scenario", CASES, ids=[json.dumps(c)[:60] for c in CASES])
def test_the_schema_accepts_what_the_scripted_world_accepts(scripted, tmp_path, scenario):
    path = tmp_path / "scenario.json"
    path.write_text(json.dumps(scenario))
    assert disagreement(path, scripted) is None


def test_the_schema_and_the_scripted_world_agree_on_the_fuzz_corpus(scripted):
    corpus = list(files_in([ROOT / "tests" / "fuzz" / "corpus" / "scenario"]))
    assert corpus
    found = [d for d in (disagreement(path, scripted) for path in corpus) if d]
    assert found == []
