"""The Neovim plugin against the real dictate on a private audio server: recorded speech played
into the default microphone goes into the buffer at the cursor, settled and written as a
sentence, while the user's text around it stays."""

import json
import pathlib
import subprocess
import time

from conftest import DICTATE, cpu_seconds, resident_kib
from pulse_server import silence

EDITOR = pathlib.Path(__file__).resolve().parents[1] / "editor"
PLUGIN = EDITOR.parents[1] / "examples" / "nvim"
GOFORWARD = pathlib.Path("/usr/share/pocketsphinx/test/data/goforward.raw")
# As the session tests have it: the model is in, and the process idles over silence.
LOADED_KIB, IDLE_WINDOW, IDLE_SHARE = 50 * 1024, 1.0, 0.1


def wait_until_model_loaded(pid, timeout=60):
    deadline = time.monotonic() + timeout
    before = cpu_seconds(pid)
    while time.monotonic() < deadline:
        time.sleep(IDLE_WINDOW)
        now = cpu_seconds(pid)
        if resident_kib(pid) > LOADED_KIB and now - before < IDLE_WINDOW * IDLE_SHARE:
            return True
        before = now
    return False


def test_recorded_speech_goes_into_the_buffer_at_the_cursor(pulse, tmp_path):
    mic = pulse.add_microphone("mic", "Virtual Mic")
    pulse.set_default_source("mic")
    marker = tmp_path / "listening"
    # Once dictate says it listens, the driver writes its process id for the test to play to.
    write_pid = (f"local file = io.open({json.dumps(str(marker))}, 'w') "
                 "file:write(require('dictate').status().pid) file:close()")
    drive = {"lines": ["Notes:", "-- end"], "cursor": [1, 5], "locale": "en-US",
             "program": DICTATE, "stopWhen": "meters.", "timeout": 90,
             "actions": [{"check": "return #driver_seen.messages > 0", "lua": write_pid}]}
    result = tmp_path / "result.json"
    env = {**pulse.env, "DICTATE_PLUGIN_CASE": json.dumps(drive),
           "DICTATE_PLUGIN_RESULT": str(result), "XDG_DATA_HOME": str(tmp_path / "data"),
           "XDG_STATE_HOME": str(tmp_path / "state")}
    editor = subprocess.Popen(
        ["nvim", "--headless", "--clean", "-u", "NONE", "-i", "NONE", "-n",
         "--cmd", f"set runtimepath^={PLUGIN}", "-c", f"luafile {EDITOR / 'neovim_driver.lua'}"],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 30
        while not (marker.exists() and marker.read_text()) and time.monotonic() < deadline:
            assert editor.poll() is None, editor.stderr.read().decode(errors="replace")
            time.sleep(0.05)
        pid = int(marker.read_text())
        assert wait_until_model_loaded(pid)
        mic.play(GOFORWARD.read_bytes() + silence(2.0))
        _, stderr = editor.communicate(timeout=90)
    finally:
        if editor.poll() is None:
            editor.kill()
            editor.wait()
    assert editor.returncode == 0, stderr.decode(errors="replace")
    seen = json.loads(result.read_text(encoding="utf-8"))
    assert seen["ended"], seen
    assert seen["text"] == "Notes: Go forward 10 meters.\n-- end"
    assert [m["message"] for m in seen["messages"]] == [
        "dictate: listening on Virtual Mic; :DictateStop to stop"]
