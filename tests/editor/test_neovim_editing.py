"""The Neovim plugin while the user works in the buffer it dictates into: what they type and edit
is kept, each utterance is one undo step, the cursor stays theirs, the words join the text
around them, 'textwidth' is kept, and the voice commands."""

import pytest

from neovim import LISTENING, results, run_plugin, shown

# Growing, growing, settled, 0.6 s apart: time for the user's keys in between.
UTTERANCE = results({"text": "Open"}, {"text": "Open the"},
                    {"text": "Open the file.", "isFinal": True}, start=0.3, step=0.6)


READ = "return table.concat(vim.api.nvim_buf_get_lines(0, 0, -1, true), '\\n')"


def undo_steps(count):
    """After the session, the buffer read, then `u` pressed `count` times, the buffer read after
    each."""
    actions = [{"ended": True, "lua": READ}]
    for _ in range(count):
        actions.append({"ended": True, "input": "u"})
        actions.append({"delay": 0.1, "lua": READ})
    return actions


KEPT = {
    # Insert mode is kept open across the settled text; typing before and after it are steps of
    # their own.
    "typed in insert mode during an utterance": dict(
        lines=[""],
        actions=[{"when": "Open", "input": "iNote: "},
                 {"when": "Open the file.", "input": " Done.<Esc>"}],
        stopWhen="Done.",
        text="Note: Open the file. Done.",
        undone=["Note: Open the file.", "Note: ", ""],
    ),
    "typed in a pause": dict(
        lines=[""],
        scenario={"events": results({"text": "Go forward.", "isFinal": True},
                                    {"text": "Turn"}, {"text": "Turn left.", "isFinal": True},
                                    start=0.3, step=0.6)},
        actions=[{"when": "Go forward.", "input": "A Slowly.<Esc>"}],
        stopWhen="Turn left.",
        text="Go forward. Slowly. Turn left.",
        undone=["Go forward. Slowly.", "Go forward.", ""],
    ),
    "inserted through the API at the cursor": dict(
        lines=[""],
        actions=[{"when": "Open", "lua": "vim.api.nvim_buf_set_text(0, 0, 0, 0, 0, {'API: '})"}],
        stopWhen="file.",
        text="API: Open the file.",
        undone=["API: ", ""],
    ),
    # The utterance begins at column 0 of the line below.
    "line above rewritten through the API": dict(
        lines=["first", ""], cursor=[2, 0],
        actions=[{"when": "Open",
                  "lua": "vim.api.nvim_buf_set_lines(0, 0, 1, true, {'first, rewritten'})"}],
        stopWhen="file.",
        text="first, rewritten\nOpen the file.",
        undone=["first, rewritten\n", "first\n"],
    ),
    "line above through a filter": dict(
        lines=["first", ""], cursor=[2, 0],
        actions=[{"when": "Open", "command": "1!tr a-z A-Z"}],
        stopWhen="file.",
        text="FIRST\nOpen the file.",
        undone=["FIRST\n"],
    ),
    "same line edited before the place": dict(
        lines=["abc"],
        # Mid-sentence the growing words show in lower case, after the edit with a capital.
        actions=[{"when": "abc open", "lua": "vim.api.nvim_buf_set_text(0, 0, 0, 0, 3, {'xyz.'})"}],
        stopWhen="file.",
        text="xyz. Open the file.",
        undone=["xyz.", "abc"],
    ),
    # Formatted while the user is in insert mode, the formatting part of the utterance's step.
    "textwidth while typing": dict(
        lines=["-- notes:"],
        commands=["setlocal textwidth=30 formatoptions=tcq comments=:--"],
        scenario={"events": results(
            {"text": "Open"}, {"text": "Open the file and read every line of it twice.",
                               "isFinal": True}, start=0.3, step=0.6)},
        actions=[{"at": 0, "input": "A"}, {"when": "twice.", "input": " Ok.<Esc>"}],
        stopWhen="Ok.",
        text="-- notes: Open the file and\n-- read every line of it\n-- twice. Ok.",
        undone=["-- notes: Open the file and\n-- read every line of it\n-- twice.",
                "-- notes:"],
    ),
    # `u` while the words grow undoes the user's last change; the utterance comes whole after.
    "undo while an utterance grows": dict(
        lines=["x"],
        actions=[{"at": 0, "input": "A typed<Esc>"}, {"when": "typed open", "input": "u"}],
        stopWhen="file.",
        text="x open the file.",
        undone=["x"],
    ),
}


@pytest.mark.parametrize("case", KEPT.values(), ids=KEPT.keys())
def test_what_the_user_types_and_edits_is_kept(tmp_path, case):
    case = {"scenario": {"events": UTTERANCE}, **case}
    case["actions"] = case["actions"] + undo_steps(len(case["undone"]))
    seen = run_plugin(tmp_path, case)
    assert seen["ended"], "the session did not end"
    assert seen["actions"] == [case["text"], *case["undone"]]
    assert shown(seen) == [LISTENING]
    assert seen["mode"] == "n"


PLACED = {
    # Before the character under the cursor, with the spaces and the case mid-sentence; the
    # cursor stays on that character.
    "at the cursor mid-line": dict(
        lines=["hello world"], cursor=[1, 6],
        settled="Go forward 10 meters.",
        snapshots=["hello go forward 10 meters. world"],
        cursor_after=[1, 28],
    ),
    # Columns are bytes: Ü and é take two.
    "at the cursor after non-ASCII text": dict(
        lines=["Über straße"], cursor=[1, 6],
        growing="Café",
        settled="Café ouvert.",
        snapshots=["Über café straße", "Über café ouvert. straße"],
        cursor_after=[1, 20],
    ),
    # On the last character outside insert mode the words go after it, as `A` would put them.
    "at the end of the line": dict(
        lines=["Notes:"],
        settled="Open the file.",
        snapshots=["Notes: Open the file."],
        cursor_after=[1, 20],
    ),
    "after a sentence": dict(
        lines=["Done."],
        settled="Open the file.",
        snapshots=["Done. Open the file."],
        cursor_after=[1, 19],
    ),
    # The cursor moved away stays where the user put it.
    "the cursor moved away": dict(
        lines=["first line", ""], cursor=[2, 0],
        growing="Open",
        settled="Open the file.",
        actions=[{"when": "Open", "input": "gg"}],
        snapshots=["first line\nOpen", "first line\nOpen the file."],
        cursor_after=[1, 0],
    ),
    # Through Neovim's own formatting: the comment leader goes on every line it makes.
    "textwidth and a comment leader": dict(
        lines=["-- notes:"],
        commands=["setlocal textwidth=30 formatoptions=tcq comments=:--"],
        settled="Open the file and read every line of it twice.",
        text="-- notes: Open the file and\n-- read every line of it\n-- twice.",
        cursor_after=[3, 8],
    ),
}


@pytest.mark.parametrize("case", PLACED.values(), ids=PLACED.keys())
def test_where_the_words_go_and_the_cursor(tmp_path, case):
    events = []
    if "growing" in case:
        events.append({"at": 0.3, "result": {"text": case["growing"]}})
    events.append({"at": 0.9, "result": {"text": case["settled"], "isFinal": True}})
    seen = run_plugin(tmp_path, {**case, "scenario": {"events": events}, "actions": case.get(
        "actions", []) + [{"at": 1.3, "command": "DictateStop"}]})
    assert seen["ended"], "the session did not end"
    if "snapshots" in case:
        assert seen["snapshots"] == case["snapshots"]
    assert seen["text"] == case.get("text", seen["snapshots"][-1])
    assert (seen["cursor"], seen["marks"]) == (case["cursor_after"], 0)


def said(*texts, start=0.3, step=0.4):
    return results(*[{"text": t, "isFinal": True} for t in texts], start=start, step=step)


VOICE = {
    "scratch that": dict(
        events=said("Go forward.", "Turn left.", "Scratch that."),
        text="Go forward.",
    ),
    "scratch that twice": dict(
        events=said("Go forward.", "Turn left.", "Scratch that.", "scratch that"),
        text="",
    ),
    # The user changed the buffer since: the utterance's own text goes, theirs stays.
    "delete that after the user typed": dict(
        lines=["title", ""], cursor=[2, 0],
        events=said("Go forward.", "Delete that.", step=0.8),
        actions=[{"when": "Go forward.", "input": "ggA!<Esc>"}],
        text="title!\n",
    ),
    "undo that after an utterance": dict(
        events=said("Go forward.", "Turn left.", "Undo that."),
        text="Go forward.",
    ),
    # It undoes what `u` would: here the user's own typing.
    "undo that after the user typed": dict(
        events=said("Go forward.", "Undo that.", step=0.8),
        actions=[{"when": "Go forward.", "input": "A Typed.<Esc>"}],
        text="Go forward.",
    ),
    # Only an utterance that is the command alone is one.
    "a command within a sentence is text": dict(
        events=said("Go forward.", "Scratch that part."),
        text="Go forward. Scratch that part.",
    ),
    "nothing to scratch": dict(
        events=said("Scratch that."),
        text="",
        messages=[LISTENING, ("dictate: nothing dictated to scratch", 3)],
    ),
}


@pytest.mark.parametrize("case", VOICE.values(), ids=VOICE.keys())
def test_voice_commands(tmp_path, case):
    stop = {"at": 0.5 + 0.4 * len(case["events"]), "command": "DictateStop"}
    drive = {"lines": case.get("lines", [""]), "scenario": {"events": case["events"]},
             "actions": case.get("actions", []) + [stop]}
    if "cursor" in case:
        drive["cursor"] = case["cursor"]
    seen = run_plugin(tmp_path, drive)
    assert seen["ended"], "the session did not end"
    assert seen["text"] == case["text"]
    assert shown(seen) == case.get("messages", [LISTENING])
