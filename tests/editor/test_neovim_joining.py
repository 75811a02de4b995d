"""How the Neovim plugin joins a settled text to the line around the place it goes, and which
utterances are voice commands: its text module in a headless Neovim, over a table of cases."""

import json
import subprocess

from neovim import PLUGIN

JOINS = [
    # before, after, text -> written
    ("", "", "Go forward.", "Go forward."),
    ("Done.", "", "Go forward.", " Go forward."),
    ("Done. ", "", "Go forward.", "Go forward."),
    ("-- notes:", "", "Open the file.", " Open the file."),
    # Mid-sentence: after a word, a digit, a comma or a semicolon, also behind a closing mark.
    ("hello", "", "Go forward.", " go forward."),
    ("line 5", "", "Go forward.", " go forward."),
    ("first,", "", "Then stop.", " then stop."),
    ('he said "wait"', "", "Then stop.", " then stop."),
    ('"Wait."', "", "Then stop.", " Then stop."),
    ("Hallo Welt", "", "Über alles.", " über alles."),
    ("東京に行きます。", "", "Go.", " Go."),
    # "I" and names in capitals keep theirs.
    ("so", "", "I'm here.", " I'm here."),
    ("ask", "", "NASA now.", " NASA now."),
    ("ask", "", "McCoy now.", " McCoy now."),
    # No space after an opening bracket or quote, nor before a mark the text starts with.
    ("note (", "", "Go forward.", "go forward."),
    ('say "', "", "Go forward.", "Go forward."),
    ("Hello", "", ".", "."),
    ("Hello", "", ", and more.", ", and more."),
    # A space before a word that follows, none before a mark or a space; none after a line break.
    ("hello ", "world", "Go forward.", "go forward. "),
    ("hello ", " world", "Go forward.", "go forward."),
    ("", ".", "Go forward", "Go forward"),
    ("", "world", "Go forward.\n", "Go forward.\n"),
    ("x", "", "\nNew line.", "\nNew line."),
    ("x", "", "", ""),
]

COMMANDS = [
    ("Scratch that.", "scratch"), ("scratch that", "scratch"), ("Delete that!", "scratch"),
    ("Undo that.", "undo"), ("UNDO THAT", "undo"), ("Scratch that part.", None),
    ("Please undo that.", None), ("Scratch.", None), ("", None),
]


def evaluate(lua):
    done = subprocess.run(
        ["nvim", "--headless", "--clean", "-u", "NONE", "-i", "NONE", "-n",
         "--cmd", f"set runtimepath^={PLUGIN}",
         "-c", f"lua io.stdout:write(vim.fn.json_encode({lua}))", "-c", "qall!"],
        stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert done.returncode == 0 and done.stderr == b"", done.stderr.decode(errors="replace")
    return json.loads(done.stdout)


def test_a_settled_text_joins_the_text_around_it():
    cases = json.dumps([[before, after, text] for before, after, text, _ in JOINS])
    written = evaluate(f"vim.tbl_map(function(c) return require('dictate.text').join(c[1], "
                       f"c[2], c[3]) end, vim.fn.json_decode({json.dumps(cases)}))")
    assert list(zip(JOINS, written)) == [(case, case[3]) for case in JOINS]


def test_only_the_command_alone_is_a_voice_command():
    texts = json.dumps([text for text, _ in COMMANDS])
    found = evaluate(f"vim.tbl_map(function(t) return require('dictate.text').command(t) or "
                     f"vim.NIL end, vim.fn.json_decode({json.dumps(texts)}))")
    assert list(zip(COMMANDS, found)) == [(case, case[1]) for case in COMMANDS]
