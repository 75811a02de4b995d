"""The Neovim plugin of examples/nvim in a headless Neovim, driven by neovim_driver.lua against
dictate-scripted on the wall clock (or the real dictate): what the user saw, as JSON."""

import json
import os
import pathlib
import subprocess

from scripted import DICTATE_SCRIPTED, write_scenario

HERE = pathlib.Path(__file__).resolve().parent
PLUGIN = HERE.parents[1] / "examples" / "nvim"
LISTENING = "dictate: listening on Built-in Microphone; :DictateStop to stop"


def results(*timed, start=0.2, step=0.2):
    """Recognizer results, `step` s apart from `start` on."""
    return [{"at": start + step * i, "result": result} for i, result in enumerate(timed)]


def run_plugin(tmp_path, case, env=None, launch=False):
    """What the user saw in one headless Neovim session driven by neovim_driver.lua."""
    scenario_path = write_scenario(tmp_path, {"realTime": True, **case.get("scenario", {})})
    result_path = tmp_path / "result.json"
    drive = {key: case[key] for key in ("lines", "cursor", "commands", "locale", "stopWhen",
                                        "program", "actions", "waitForExit", "timeout", "start")
             if key in case}
    drive.setdefault("locale", "en-US")
    startup = ["-u", "NONE", "--cmd", f"set runtimepath^={PLUGIN}"]
    if launch:
        # As a user's init file would set it up, then `nvim +DictateStart`.
        init = tmp_path / "init.lua"
        init.write_text(
            f"vim.opt.runtimepath:prepend({json.dumps(str(PLUGIN))})\n"
            "_G.dictate_launch_messages = {}\n"
            "vim.notify = function(message, level)\n"
            "  table.insert(_G.dictate_launch_messages, { message = message, level = level })\n"
            "end\n"
            f"require('dictate').setup({{ program = {json.dumps(DICTATE_SCRIPTED)} }})\n",
            encoding="utf-8")
        startup = ["-u", str(init), "+DictateStart"]
        drive["startedAtLaunch"] = True
    done = subprocess.run(
        ["nvim", "--headless", "--clean", *startup, "-i", "NONE", "-n",
         "-c", f"luafile {HERE / 'neovim_driver.lua'}"],
        env={**os.environ, "DICTATE_SCENARIO": str(scenario_path),
             "DICTATE_SCRIPTED": DICTATE_SCRIPTED, "DICTATE_PLUGIN_CASE": json.dumps(drive),
             "DICTATE_PLUGIN_RESULT": str(result_path),
             # Choices are remembered per test, never in the home of whoever runs it.
             "XDG_DATA_HOME": str(tmp_path / "data"), "XDG_STATE_HOME": str(tmp_path / "state"),
             "XDG_CONFIG_HOME": str(tmp_path / "config"), **(env or {})},
        stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return json.loads(result_path.read_text(encoding="utf-8"))


def shown(seen):
    """The messages, with the level where it is above INFO."""
    return [m["message"] if m["level"] in (None, 2) else (m["message"], m["level"])
            for m in seen["messages"]]


