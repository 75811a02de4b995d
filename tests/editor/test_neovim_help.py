"""The Neovim plugin's :help, tagged at build time, and :checkhealth dictate, in a headless Neovim
on the plugin as the build lays it out (build/nvim)."""

import json
import os
import pathlib
import re
import subprocess

import pytest

from scripted import DICTATE_SCRIPTED, write_scenario

BUILT = pathlib.Path(os.environ.get("DICTATE_NVIM_PLUGIN", "/nonexistent"))
SOURCE_HELP = pathlib.Path(__file__).resolve().parents[2] / "examples" / "nvim" / "doc" / "dictate.txt"


def headless(tmp_path, lua, env=None):
    """Runs `lua` in a headless Neovim with the built plugin on 'runtimepath'; its stdout."""
    script = tmp_path / "script.lua"
    script.write_text(lua, encoding="utf-8")
    done = subprocess.run(
        ["nvim", "--headless", "--clean", "-u", "NONE", "-i", "NONE", "-n",
         "--cmd", f"set runtimepath^={BUILT}", "-c", "runtime plugin/dictate.lua",
         "-c", f"luafile {script}", "-c", "qall!"],
        env={**os.environ, "XDG_DATA_HOME": str(tmp_path / "data"),
             "XDG_STATE_HOME": str(tmp_path / "state"), **(env or {})},
        stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    # Neovim's own messages (":checkhealth" says it runs) go to stderr when headless.
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout.decode()


def test_every_command_and_topic_has_its_help(tmp_path):
    assert (BUILT / "doc" / "tags").is_file(), "the build makes the help's tags"
    commands = re.findall(r'nvim_create_user_command\("(\w+)"',
                          (BUILT / "plugin" / "dictate.lua").read_text(encoding="utf-8"))
    topics = ["dictate", "dictate-mappings", "dictate-voice-commands", "dictate-undo",
              "dictate-statusline", "dictate.setup()", "dictate-choices", "dictate-install",
              "hl-DictateGrowing"] + [":" + command for command in commands]
    opened = headless(tmp_path, f"""
      local opened = {{}}
      for _, topic in ipairs(vim.fn.json_decode({json.dumps(json.dumps(topics))})) do
        vim.cmd("help " .. vim.fn.escape(topic, " "))
        opened[topic] = vim.fn.expand("%:t") .. ":" .. vim.fn.getline(".")
        vim.cmd("helpclose")
      end
      io.stdout:write(vim.fn.json_encode(opened))
    """)
    for topic, where in json.loads(opened).items():
        assert where.startswith("dictate.txt:") and ("*" + topic + "*") in where, (topic, where)
    # The built help is the source's.
    assert (BUILT / "doc" / "dictate.txt").read_bytes() == SOURCE_HELP.read_bytes()


CHECKS = {
    "all there": (
        {}, None,
        ["OK: program: " + DICTATE_SCRIPTED, "OK: microphones: Built-in Microphone",
         "OK: default: Built-in Microphone"]),
    "no audio server": (
        {"devices": [], "defaultDevice": None}, None,
        ["WARNING: no microphone was found: no audio server (PulseAudio or PipeWire) is "
         "running, or it has no microphone"]),
    "no default microphone": (
        {"defaultDevice": None}, None, ["WARNING: none is the default"]),
    "the chosen microphone gone": (
        {}, {"microphone": "usb", "microphone_name": "USB Mic"},
        ["WARNING: the microphone chosen (USB Mic) is not connected"]),
    "a language without a model": (
        {}, {"locale": "xx-XX"}, ["WARNING: xx-XX has no model"]),
}


@pytest.mark.parametrize("scenario, chosen, expected", CHECKS.values(), ids=CHECKS.keys())
def test_checkhealth(tmp_path, scenario, chosen, expected):
    if chosen:
        folder = tmp_path / "data" / "nvim" / "dictate"
        folder.mkdir(parents=True)
        (folder / "choices.json").write_text(json.dumps(chosen))
    report = headless(tmp_path, f"""
      require("dictate").setup({{ program = {json.dumps(DICTATE_SCRIPTED)},
        models_program = "/nonexistent/dictate-models" }})
      vim.cmd("checkhealth dictate")
      io.stdout:write(table.concat(vim.api.nvim_buf_get_lines(0, 0, -1, true), "\\n"))
    """, env={"DICTATE_SCENARIO": str(write_scenario(tmp_path, scenario))})
    lines = [line.strip().lstrip("- ") for line in report.splitlines()]
    for line in expected:
        assert line in lines, report


def test_checkhealth_without_the_program(tmp_path):
    report = headless(tmp_path, """
      require("dictate").setup({ program = "/nonexistent/dictate" })
      vim.cmd("checkhealth dictate")
      io.stdout:write(table.concat(vim.api.nvim_buf_get_lines(0, 0, -1, true), "\\n"))
    """)
    assert "ERROR: cannot run /nonexistent/dictate" in report


@pytest.mark.skipif(not os.access(os.environ.get("DICTATE_MODELS", ""), os.X_OK),
                    reason="set DICTATE_MODELS to dictate-models")
def test_checkhealth_names_the_model_dictate_models_has_chosen(tmp_path):
    report = headless(tmp_path, f"""
      require("dictate").setup({{ program = {json.dumps(DICTATE_SCRIPTED)},
        models_program = {json.dumps(os.environ.get("DICTATE_MODELS", ""))} }})
      vim.cmd("checkhealth dictate")
      io.stdout:write(table.concat(vim.api.nvim_buf_get_lines(0, 0, -1, true), "\\n"))
    """, env={"DICTATE_SCENARIO": str(write_scenario(tmp_path, {})),
              "HF_HUB_CACHE": str(tmp_path / "hub"), "HF_HUB_OFFLINE": "1",
              "XDG_CONFIG_HOME": str(tmp_path / "config")})
    assert "OK: model in use: pocketsphinx-en-us" in report, report
