"""What every run of the fault matrix must show, whatever went wrong: status 0, nothing on stderr,
sound protocol lines with `ended` last and only once, a problem (if any) right before it, and no
record stream of ours left on the server."""

GRACE = 1.5
# What a loaded machine, or a sanitizer build, may add to a bound the tool promises.
SLACK = 2.0
# How long the tool may spend on a server that does not answer: one bounded wait per question it
# has to ask before it can answer.
HUNG_SERVER_BOUND = 10.0

PROBLEMS = {"microphone_denied", "speech_denied", "not_connected", "no_microphone",
            "language_unavailable", "dictation_off", "failed"}


def dictation_streams(pulse):
    return [o for o in pulse.source_outputs() if o["properties"].get("media.name") == "Dictation"]


def assert_ended_whole(code, events, stderr, problem=None):
    """`problem`: the one expected, a set of acceptable ones, None for none, or ... for any."""
    assert code == 0, events
    assert stderr == b"", stderr
    kinds = [event["type"] for event in events]
    assert kinds and kinds[-1] == "ended", kinds
    assert kinds.count("ended") == 1, kinds
    if "listening" in kinds:
        assert kinds[0] == "listening", kinds
        assert kinds.count("listening") == 1, kinds
    problems = [event["problem"] for event in events if event["type"] == "problem"]
    assert len(problems) <= 1, problems
    if problems:
        assert kinds[-2] == "problem", kinds
        assert problems[0] in PROBLEMS
    if problem is ...:
        return
    wanted = problem if isinstance(problem, (set, frozenset)) else {problem}
    assert (problems[0] if problems else None) in wanted, (problems, wanted)


def assert_session_ended_whole(session, code, problem=None):
    assert_ended_whole(code, session.events, session.stderr, problem)


def assert_no_stream_left(pulse, timeout=5):
    assert pulse.wait_for(lambda: not dictation_streams(pulse), timeout=timeout), \
        dictation_streams(pulse)
