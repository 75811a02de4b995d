"""Hours of virtual time on dictate-scripted: a buffer every 20 ms, speech and silence, a partial
result every second, thousands of task restarts. Resident memory and its peak after 8 hours are
those after 1 hour, and valgrind finds nothing lost."""

import json
import os
import shutil
import subprocess
import threading

import pytest

from measured import SANITIZER, assert_protocol_stdout, memory_kib
from scenario_schema import assert_valid_scenario

SCRIPTED = os.environ.get("DICTATE_SCRIPTED", "")
HOUR = 3600
LEVEL_INTERVAL = 0.08

# Every 10 s a task ends with a final result and the next one 2.5 s later with an error that is not
# quick, so each hour starts 720 tasks, half of them after an error.
RESTARTS = [
    {"at": 5, "every": 10, "result": {"text": "settled words", "isFinal": True}},
    {"at": 7.5, "every": 10, "error": {"code": 1110}},
]
TASKS_PER_HOUR = 720

# The scripted world keeps every task's handler, and the request it holds, for as long as it runs,
# so that a scenario can still call a task by its number: about a hundred bytes each. That is the
# test bench's memory, not the program's.
WORLD_BYTES_PER_TASK = 160
# What the allocator and the kernel's page accounting may add between two readings.
NOISE_KIB = 256


def session(seconds, with_restarts):
    events = [
        {"at": 0, "every": 0.04, "buffer": {"channels": [-30]}},
        {"at": 0.02, "every": 0.04, "buffer": {"channels": ["-inf"]}},
        {"at": 0.5, "every": 1, "result": {"text": "partial words"}},
    ]
    return {
        "until": seconds + 60,
        "stdinClosesAt": seconds,
        "endAudio": {"after": 0.2, "result": {"text": "last words", "isFinal": True}},
        "events": events + (RESTARTS if with_restarts else []),
    }


@pytest.fixture(scope="module", autouse=True)
def scripted_executable():
    if not SCRIPTED or not os.access(SCRIPTED, os.X_OK):
        pytest.fail("set DICTATE_SCRIPTED to the path of the built dictate-scripted")


def scenario_env(tmp_path, scenario):
    assert_valid_scenario(scenario)
    path = tmp_path / "scenario.json"
    path.write_text(json.dumps(scenario))
    env = dict(os.environ, DICTATE_SCENARIO=str(path))
    env.pop("DICTATE_TRACE", None)
    return env


def run_watched(env, marks, timeout=300):
    """Runs a session, reading its stdout as it comes. When the count of level lines reaches a
    mark (a virtual time, since a level comes every 80 ms), reads the process's memory there; the
    process cannot run far ahead, as a pipe nobody reads holds only a few minutes of lines.
    Gives (status, stdout, stderr, {mark: (rss, peak)})."""
    process = subprocess.Popen([SCRIPTED, "listen", "en-US"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    killer = threading.Timer(timeout, process.kill)
    killer.start()
    stderr = []
    reader = threading.Thread(target=lambda: stderr.append(process.stderr.read()))
    reader.start()
    lines = []
    memory = {}
    due = {round(mark / LEVEL_INTERVAL): mark for mark in marks}
    levels = 0
    try:
        for line in process.stdout:
            lines.append(line)
            if line.startswith(b'{"type":"level"'):
                levels += 1
                if levels in due:
                    memory[due[levels]] = memory_kib(process.pid)
        status = process.wait()
    finally:
        killer.cancel()
        reader.join()
    return status, b"".join(lines), stderr[0], memory


def assert_whole_session(status, stdout, stderr, seconds, with_restarts):
    assert status == 0
    assert stderr == b""
    assert_protocol_stdout(stdout)
    lines = stdout.split(b"\n")[:-1]
    kinds = {json.loads(line)["type"] for line in set(lines)}
    assert kinds == {"ended", "level", "listening", "text"}
    assert json.loads(lines[0])["type"] == "listening"
    assert lines[-2] == b'{"type":"text","text":"last words","isSettled":true}'
    # A level every 80 ms from the first buffer to the stop, none lost and none extra.
    levels = sum(1 for line in lines if line.startswith(b'{"type":"level"'))
    assert abs(levels - seconds / LEVEL_INTERVAL) <= 1
    settled = lines.count(b'{"type":"text","text":"settled words","isSettled":true}')
    assert settled == (seconds // 10 if with_restarts else 0)


@pytest.mark.parametrize("with_restarts", [False, True], ids=["steady", "restarting"])
def test_memory_after_eight_hours_is_that_after_one(tmp_path, with_restarts):
    # The session runs a little past 8 h, so that the process is still there to be measured.
    seconds = 8 * HOUR + 600
    status, stdout, stderr, memory = run_watched(
        scenario_env(tmp_path, session(seconds, with_restarts)), marks=[HOUR, 8 * HOUR])

    assert_whole_session(status, stdout, stderr, seconds, with_restarts)
    (rss_1h, peak_1h), (rss_8h, peak_8h) = memory[HOUR], memory[8 * HOUR]
    print(f"RSS {rss_1h} KiB after 1 h, {rss_8h} KiB after 8 h; "
          f"peak {peak_1h} KiB and {peak_8h} KiB")
    if SANITIZER:
        # ASan's quarantine and TSan's shadow memory grow with every allocation, freed or not;
        # these builds are here for the faults they report on stderr, not for their memory.
        return
    extra_tasks = 7 * TASKS_PER_HOUR if with_restarts else 0
    allowance = NOISE_KIB + extra_tasks * WORLD_BYTES_PER_TASK // 1024
    assert rss_8h - rss_1h <= allowance
    assert peak_8h - peak_1h <= allowance


@pytest.mark.skipif(SANITIZER != "", reason="valgrind cannot run a sanitizer build")
@pytest.mark.skipif(shutil.which("valgrind") is None, reason="valgrind is not installed")
def test_an_hour_with_restarts_loses_no_memory(tmp_path):
    log = tmp_path / "valgrind.log"
    done = subprocess.run(
        ["valgrind", "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
         "--error-exitcode=99", f"--log-file={log}", SCRIPTED, "listen", "en-US"],
        env=scenario_env(tmp_path, session(HOUR, True)), stdin=subprocess.DEVNULL,
        capture_output=True, timeout=600)

    report = log.read_text(errors="replace")
    assert done.returncode == 0, report
    assert "definitely lost: 0 bytes" in report or "no leaks are possible" in report, report
    assert "ERROR SUMMARY: 0 errors" in report, report
    assert_whole_session(done.returncode, done.stdout, done.stderr, HOUR, True)
