"""The Neovim plugin of examples/nvim, in a headless Neovim against dictate-scripted on the wall
clock: the buffer and the messages a user sees while dictating, stopping and meeting problems."""

import pytest

from neovim import run_plugin, shown

LISTENING = "dictate: listening on Built-in Microphone; :DictateStop to stop"
WARN = 3  # vim.log.levels.WARN


def results(*timed):
    """Recognizer results, 0.2 s apart from 0.2 s on."""
    return [{"at": 0.2 * (i + 1), "result": result} for i, result in enumerate(timed)]


CASES = {
    # Each growing text replaces the last in place; the settled one stays.
    "growing text is replaced in place": dict(
        lines=["-- notes:"],
        scenario={"events": [{"at": 0.1, "buffer": {"channels": [-25]}},
                             {"at": 0.5, "buffer": {"channels": [0]}},
                             *results({"text": "Open"}, {"text": "Open the"},
                                      {"text": "Open the file.", "isFinal": True})],
                  "stdinClosesAt": 1.0},
        snapshots=["-- notes: Open", "-- notes: Open the", "-- notes: Open the file."],
        text="-- notes: Open the file.",
        messages=[LISTENING],
        # Beside the text, not in it.
        levels=["🎙▮▮▮▯▯", "🎙▮▮▮▮▮"],
    ),
    # Settled texts join with a space, but not after a line break; each new one starts afresh.
    "utterances join": dict(
        lines=[""],
        scenario={"events": results({"text": "Go forward.", "isFinal": True},
                                    {"text": "Turn"}, {"text": "Turn left.\n", "isFinal": True},
                                    {"text": "Stop.", "isFinal": True}),
                  "stdinClosesAt": 1.2},
        snapshots=["Go forward.", "Go forward. Turn", "Go forward. Turn left.\n",
                   "Go forward. Turn left.\nStop."],
        text="Go forward. Turn left.\nStop.",
        messages=[LISTENING],
    ),
    # The user stops mid-utterance: the recognizer settles the last words after the stop.
    "stop mid-utterance": dict(
        lines=[""],
        scenario={"events": [*results({"text": "Open"}, {"text": "Open the"}),
                             {"at": 30, "result": {"text": "never", "isFinal": True}}],
                  "endAudio": {"after": 0.2, "result": {"text": "Open the file.", "isFinal": True}}},
        stopWhen="Open the",
        snapshots=["Open", "Open the", "Open the file."],
        text="Open the file.",
        messages=[LISTENING],
    ),
    # The recognizer never settles them: the growing text at `ended` is kept as it stood.
    "stop mid-utterance, last text never settled": dict(
        lines=[""],
        scenario={"events": [*results({"text": "Open"}, {"text": "Open the"}),
                             {"at": 30, "result": {"text": "never", "isFinal": True}}]},
        stopWhen="Open the",
        snapshots=["Open", "Open the"],
        text="Open the",
        messages=[LISTENING],
    ),
    "microphone unplugged": dict(
        lines=["x"],
        scenario={"events": [*results({"text": "Hello.", "isFinal": True}),
                             {"at": 0.4, "disconnect": "builtin"}]},
        # After a word the sentence goes on: no capital.
        snapshots=["x hello."],
        text="x hello.",
        messages=[LISTENING, ("dictate: The microphone is not connected (it was unplugged, or its "
                              "id names none).", WARN)],
    ),
    "unknown locale": dict(
        lines=["x"],
        locale="xx-XX",
        scenario={},
        snapshots=[],
        text="x",
        messages=[("dictate: There is no speech model for this language.", WARN)],
    ),
    # `list` gives [] too: no audio server, or one without microphones.
    "no microphone at all": dict(
        lines=[""],
        scenario={"devices": [], "defaultDevice": None},
        snapshots=[],
        text="",
        messages=[("dictate: No microphone was found: no audio server (PulseAudio or PipeWire) "
                   "is running, or it has no microphone.", WARN)],
    ),
    # Microphones exist, none is the default: the user is told which to pick.
    "no default microphone": dict(
        lines=[""],
        scenario={"defaultDevice": None},
        snapshots=[],
        text="",
        messages=[("dictate: There is no default microphone. Choose one of: Built-in Microphone.",
                   WARN)],
    ),
    "dictate is not installed": dict(
        lines=["x"],
        program="/nonexistent/dictate",
        scenario={},
        snapshots=[],
        text="x",
        messages=[("dictate: cannot run /nonexistent/dictate", 4)],
    ),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_neovim_plugin(tmp_path, case):
    seen = run_plugin(tmp_path, case)
    assert seen["ended"], "the session did not end"
    assert seen["text"] == case["text"]
    assert seen["snapshots"] == case["snapshots"]
    assert shown(seen) == case["messages"]
    assert seen["levels"] == case.get("levels", [])
    # Nothing of the session is left in the buffer: no highlight, no level.
    assert seen["marks"] == 0
