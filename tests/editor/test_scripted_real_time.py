"""dictate-scripted on the wall clock: events come at their times, and closing its standard input
mid-utterance stops the session the way it stops the real tool, with the last text and `ended`
within the documented 1.5 s."""

import time

import pytest

from scripted import LiveSession, write_scenario

# The documented bound on the last texts and `ended` after standard input ends, with slack for a
# loaded machine.
ENDED_WITHIN = 1.5 + 1.0

UTTERANCE = [
    {"at": 0.1, "buffer": {"channels": [-25]}},
    {"at": 0.3, "result": {"text": "Open"}},
    {"at": 0.6, "result": {"text": "Open the"}},
    # Never reached: the editor stops before.
    {"at": 30, "result": {"text": "Open the file.", "isFinal": True}},
]

CASES = {
    # The recognizer settles the last words a little after the stop.
    "recognizer answers the stop": (
        {"after": 0.2, "result": {"text": "Open the file.", "isFinal": True}},
        [{"type": "text", "text": "Open the file.", "isSettled": True}],
    ),
    # It never answers: the grace limit ends the session with the text as it stood.
    "recognizer never answers": (None, []),
}


@pytest.mark.parametrize("reply, last_texts", CASES.values(), ids=CASES.keys())
def test_closing_stdin_mid_utterance_gives_the_last_text_and_ended(tmp_path, reply, last_texts):
    session = LiveSession(write_scenario(tmp_path, {
        "realTime": True, "endAudio": reply, "events": UTTERANCE}))
    at, seen = session.until(lambda e: e.get("text") == "Open the")
    # The events came on the wall clock, not in one burst.
    assert at - session.started >= 0.55
    assert seen == [
        {"type": "listening", "microphone": "Built-in Microphone"},
        {"type": "level", "level": 0.5},
        {"type": "text", "text": "Open", "isSettled": False},
        {"type": "text", "text": "Open the", "isSettled": False},
    ]
    closed = session.close_input()
    rest, last, status = session.rest()
    assert (rest, status) == ([*last_texts, {"type": "ended"}], 0)
    assert last - closed < ENDED_WITHIN


def test_without_a_stop_of_its_own_it_runs_until_the_editor_stops_it(tmp_path):
    session = LiveSession(write_scenario(tmp_path, {
        "realTime": True, "events": [{"at": 0.1, "result": {"text": "Hi.", "isFinal": True}}]}))
    session.until(lambda e: e.get("text") == "Hi.")
    # Its scenario is over, but a session ends only when the editor stops it.
    time.sleep(0.3)
    assert session.process.poll() is None
    closed = session.close_input()
    rest, last, status = session.rest()
    assert (rest, status) == ([{"type": "ended"}], 0)
    assert last - closed < ENDED_WITHIN


def test_a_problem_ends_it_while_stdin_stays_open(tmp_path):
    session = LiveSession(write_scenario(tmp_path, {
        "realTime": True, "events": [{"at": 0.2, "disconnect": "builtin"}]}))
    rest, _, status = session.rest()
    assert rest[1:] == [{"type": "problem", "problem": "not_connected"}, {"type": "ended"}]
    assert status == 0
