"""The Neovim plugin's sessions: one at a time, in the buffer it writes to; ended when that buffer
goes; a start during a stop waits; at launch; refused in words where it cannot write; and the
microphone and language chosen in the editor, remembered for the next start."""

import json
import os
import pathlib
import stat

import jsonschema
import pytest

from neovim import LISTENING, results, run_plugin, shown

ERROR, WARN = 4, 3
GROWING = [*results({"text": "Open"}, {"text": "Open the"}, start=0.3, step=0.4),
           {"at": 30, "result": {"text": "never", "isFinal": True}}]
SETTLES_AT_STOP = {"after": 0.2, "result": {"text": "Open the file.", "isFinal": True}}
TWO_MICROPHONES = [
    {"uniqueID": "builtin", "localizedName": "Built-in Microphone", "type": "microphone"},
    {"uniqueID": "usb", "localizedName": "USB Mic", "type": "external"},
]
LINES_OF = "table.concat(vim.api.nvim_buf_get_lines({}, 0, -1, true), '\\n')"


def trace(tmp_path):
    return (tmp_path / "trace").read_text().split("\n")


@pytest.mark.parametrize("command, the_buffer_after", [
    # The buffer is gone: the words too.
    ("bwipeout!", None),
    ("bdelete!", None),
    # Left (no window shows it): the last words still go into it.
    ("enew", "Open the file."),
])
def test_the_buffer_going_ends_the_session_and_releases_the_microphone(
        tmp_path, command, the_buffer_after):
    seen = run_plugin(tmp_path, {
        "lines": [""], "scenario": {"events": GROWING, "endAudio": SETTLES_AT_STOP},
        "waitForExit": True,
        "actions": [{"when": "Open the", "command": command},
                    {"ended": True, "lua": "return " + LINES_OF.format(0)},
                    {"ended": True, "lua": "if vim.api.nvim_buf_is_loaded(1) then return "
                                           + LINES_OF.format(1) + " end"}],
    }, env={"DICTATE_TRACE": str(tmp_path / "trace")})
    assert seen["ended"] and seen["exited"], "the session or its process did not end"
    words = [line.split(" ", 1)[1] for line in trace(tmp_path) if line]
    # The capture stopped before the process ended: the microphone was released.
    assert "stopRunning" in words and words[-1] == "exit 0"
    # Nothing went into the buffer that took its place.
    assert seen["actions"][0] == ""
    assert seen["actions"][1:] == ([the_buffer_after] if the_buffer_after else [])
    assert shown(seen) == [LISTENING]


def test_a_start_while_a_stop_is_under_way_waits_for_ended(tmp_path):
    listened_twice = ("return #vim.tbl_filter(function(m) return m.message:find('listening') "
                      "end, driver_seen.messages) == 2")
    seen = run_plugin(tmp_path, {
        "lines": [""], "scenario": {"events": GROWING, "endAudio": SETTLES_AT_STOP},
        "actions": [{"when": "Open the", "command": "DictateStop | DictateStart"},
                    {"check": listened_twice, "command": "DictateStop"}],
    })
    assert seen["ended"]
    assert shown(seen) == [LISTENING, LISTENING]
    assert seen["text"].startswith("Open the file.")


def test_one_session_at_a_time_shown_in_its_buffer(tmp_path):
    seen = run_plugin(tmp_path, {
        "lines": [""], "scenario": {"events": GROWING, "endAudio": SETTLES_AT_STOP},
        "actions": [{"when": "Open", "command": "new | DictateStart"},
                    {"delay": 0.1, "command": "wincmd p | DictateStop"}],
    })
    assert seen["ended"]
    assert shown(seen) == [LISTENING, ("dictate: already dictating into buffer 1; "
                                       ":DictateStop stops", WARN)]
    assert seen["text"] == "Open the file."


def test_toggle_starts_and_stops_and_the_status_line_shows_it(tmp_path):
    statusline = "return require('dictate').statusline()"
    seen = run_plugin(tmp_path, {
        "lines": [""], "start": "DictateToggle",
        "scenario": {"events": [{"at": 0.1, "buffer": {"channels": [-25]}}, *GROWING],
                     "endAudio": SETTLES_AT_STOP},
        "actions": [{"when": "Open the", "lua": statusline},
                    {"command": "DictateToggle"}, {"lua": statusline},
                    {"ended": True, "lua": statusline}],
    })
    assert (seen["ended"], seen["text"], shown(seen)) == (True, "Open the file.", [LISTENING])
    assert seen["actions"] == ["🎙 en-US ▮▮▮▯▯", "🎙 stopping", ""]


def test_starts_at_launch(tmp_path):
    seen = run_plugin(tmp_path, {
        "scenario": {"events": results({"text": "Go forward.", "isFinal": True})},
        "stopWhen": "Go forward.",
    }, launch=True)
    assert (seen["ended"], seen["text"], shown(seen)) == (True, "Go forward.", [LISTENING])


@pytest.mark.parametrize("commands, refusal", [
    (["setlocal nomodifiable"],
     "dictate: cannot dictate into this buffer: it cannot be modified ('modifiable' is off)"),
    (["terminal"], "dictate: cannot dictate into a terminal"),
])
def test_refused_where_it_cannot_write(tmp_path, commands, refusal):
    seen = run_plugin(tmp_path, {"lines": ["x"], "commands": commands, "scenario": {}})
    assert seen["ended"]
    assert shown(seen) == [(refusal, ERROR)]


@pytest.mark.parametrize("start, heard_on", [
    # One argument that `dictate list` knows as a microphone is one, not a locale.
    ("DictateStart usb", "USB Mic"),
    ("DictateStart en-US usb", "USB Mic"),
    ("DictateStart en-US", "Built-in Microphone"),
])
def test_start_arguments(tmp_path, start, heard_on):
    seen = run_plugin(tmp_path, {
        "lines": [""], "start": start, "scenario": {"devices": TWO_MICROPHONES},
        "actions": [{"delay": 0.5, "command": "DictateStop"}],
    })
    assert seen["ended"]
    assert shown(seen) == [f"dictate: listening on {heard_on}; :DictateStop to stop"]


def choose(label):
    """vim.ui.select answered with the item shown as `label`; the labels offered are kept."""
    return ("vim.ui.select = function(items, options, done) "
            "  local labels = vim.tbl_map(options.format_item or tostring, items) "
            "  table.insert(driver_seen.actions, labels) "
            "  for index, shown in ipairs(labels) do "
            f"    if shown == {json.dumps(label)} then return done(items[index], index) end "
            "  end "
            "  done(nil) "
            "end")


def test_the_microphone_chosen_is_used_and_remembered(tmp_path):
    scenario = {"devices": TWO_MICROPHONES}
    seen = run_plugin(tmp_path, {
        "lines": [""], "start": False, "scenario": scenario,
        "actions": [{"lua": choose("USB Mic (usb)")},
                    {"command": "DictateMicrophone"},
                    {"command": "DictateStart"},
                    {"delay": 0.5, "command": "DictateStop"}],
    })
    assert seen["actions"] == [["The default microphone", "Built-in Microphone (builtin)",
                                "USB Mic (usb)"]]
    assert shown(seen) == ["dictate: dictating with USB Mic from the next start",
                           "dictate: listening on USB Mic; :DictateStop to stop"]
    # A new editor starts with it.
    again = run_plugin(tmp_path, {"lines": [""], "scenario": scenario,
                                  "actions": [{"delay": 0.5, "command": "DictateStop"}]})
    assert shown(again) == ["dictate: listening on USB Mic; :DictateStop to stop"]


MODELS_SCHEMA = json.loads((pathlib.Path(__file__).resolve().parents[2] / "docs"
                            / "models.schema.json").read_text(encoding="utf-8"))


def models_program(tmp_path, models):
    """A dictate-models of the test's own: `list --json` prints `models` (as the schema has
    them), `use` is logged."""
    jsonschema.Draft202012Validator(MODELS_SCHEMA).validate(models)
    program = tmp_path / "dictate-models"
    program.write_text(
        "#!/usr/bin/python3\n"
        "import sys\n"
        f"open({str(tmp_path / 'models.log')!r}, 'a').write(' '.join(sys.argv[1:]) + '\\n')\n"
        f"print({json.dumps(json.dumps(models))}) if sys.argv[1] == 'list' else None\n")
    program.chmod(program.stat().st_mode | stat.S_IXUSR)
    return program


WHISPER_BASE = {"id": "openai/whisper-base", "engine": "whisper", "languages": ["en", "fr"],
                "bytes": 294513876, "isHere": True, "isChosen": False}
DEBIAN = {"id": "pocketsphinx-en-us", "engine": "pocketsphinx", "languages": ["en-US"],
          "bytes": 37861470, "isHere": True, "isChosen": True}
WHISPER_SMALL = {"id": "openai/whisper-small", "engine": "whisper", "languages": ["en"],
                 "bytes": 971105407, "isHere": False, "isChosen": False}


@pytest.mark.parametrize("models, answers, offered, locale, used, message", [
    # Without dictate-models: the locales that have a model folder here.
    (None, ["fr-FR"], [["en-US", "fr-FR"]], "fr-FR", None, None),
    # With it: its models, then the languages of the one chosen, which it is told to use.
    ([DEBIAN, WHISPER_BASE, WHISPER_SMALL], ["openai/whisper-base (whisper, here)", "fr"],
     [["pocketsphinx-en-us (pocketsphinx, here, in use)", "openai/whisper-base (whisper, here)",
       "openai/whisper-small (whisper, not downloaded, 971 MB)"], ["en", "fr"]],
     "fr", "use openai/whisper-base", None),
    ([DEBIAN], ["pocketsphinx-en-us (pocketsphinx, here, in use)"],
     [["pocketsphinx-en-us (pocketsphinx, here, in use)"]], "en-US", None, None),
    # A model not here is not used: the user is told how to get it.
    ([WHISPER_SMALL], ["openai/whisper-small (whisper, not downloaded, 971 MB)"],
     [["openai/whisper-small (whisper, not downloaded, 971 MB)"]], None, None,
     ("dictate: openai/whisper-small is not on this machine: `{program} get "
      "openai/whisper-small` downloads it", WARN)),
])
def test_the_language_chosen_is_remembered(tmp_path, models, answers, offered, locale, used,
                                           message):
    (tmp_path / "data" / "dictate" / "models" / "fr-FR").mkdir(parents=True)
    program = models_program(tmp_path, models) if models else tmp_path / "none"
    pick = ("local answers = " + json.dumps(answers).replace("[", "{").replace("]", "}") + " "
            + choose("").replace("if shown == \"\" then",
                                 "if shown == answers[1] then table.remove(answers, 1)"))
    seen = run_plugin(tmp_path, {
        "lines": [""], "start": False, "scenario": {},
        "actions": [{"lua": f"require('dictate').setup({{ models_program = "
                            f"{json.dumps(str(program))} }})"},
                    {"lua": pick}, {"command": "DictateLanguage"}],
    })
    assert seen["actions"] == offered
    chosen_file = tmp_path / "data" / "nvim" / "dictate" / "choices.json"
    chosen = json.loads(chosen_file.read_text()) if chosen_file.exists() else {}
    assert chosen.get("locale") == locale
    log = (tmp_path / "models.log").read_text().split("\n") if models else []
    assert ([line for line in log if line.startswith("use")] or [None]) == [used]
    expected = ([message[0].format(program=program), message[1]] if message else
                [f"dictate: dictating in {locale} from the next start"])
    assert shown(seen) == [tuple(expected) if message else expected[0]]


@pytest.mark.skipif(not os.access(os.environ.get("DICTATE_MODELS", ""), os.X_OK),
                    reason="set DICTATE_MODELS to dictate-models")
def test_the_language_picker_reads_the_real_dictate_models(tmp_path):
    """Offline, with a cache and folders of its own, it knows Debian's model (chosen) and the
    Whisper models (not here)."""
    program = os.environ["DICTATE_MODELS"]
    debian = "pocketsphinx-en-us (pocketsphinx, here, in use)"
    seen = run_plugin(tmp_path, {
        "lines": [""], "start": False, "scenario": {},
        "actions": [{"lua": f"require('dictate').setup({{ models_program = "
                            f"{json.dumps(program)} }})"},
                    {"lua": choose(debian)}, {"command": "DictateLanguage"}],
    }, env={"HF_HUB_CACHE": str(tmp_path / "hub"), "HF_HUB_OFFLINE": "1"})
    [offered] = seen["actions"]
    assert offered[0] == debian
    assert "openai/whisper-base (whisper, not downloaded, 295 MB)" in offered
    assert shown(seen) == ["dictate: dictating in en-US from the next start"]


def test_words_for_a_buffer_made_unmodifiable_are_shown_not_lost(tmp_path):
    seen = run_plugin(tmp_path, {
        "lines": [""], "scenario": {"events": GROWING, "endAudio": SETTLES_AT_STOP},
        "actions": [{"when": "Open the", "command": "setlocal nomodifiable | DictateStop"}],
    })
    assert (seen["ended"], seen["text"]) == (True, "")
    assert shown(seen) == [LISTENING, ("dictate: the buffer can no longer be modified; the words "
                                       "are dropped: Open the file.", WARN)]
