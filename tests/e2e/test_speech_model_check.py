"""The model check helper that dictate starts before it loads a model: only the one beside the
real executable is ever run, a missing one fails the session cleanly, and the helper holds
nothing of the session's (descriptors, environment) and does not outlive it."""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import time

import pytest

from conftest import DICTATE, assert_protocol_lines
from fault_checks import GRACE, SLACK, assert_ended_whole
from linked_model import install_model
from pulse_server import silence

BUILT_DICTATE = pathlib.Path(DICTATE).resolve()
BUILT_HELPER = BUILT_DICTATE.parent / "dictate-model-check"
GOFORWARD = pathlib.Path("/usr/share/pocketsphinx/test/data/goforward.raw")


def decoy(path, marker):
    """A helper of somebody else's that would pass every model, and leaves a mark if run."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(f"#!/bin/sh\ntouch '{marker}'\nexit 0\n")
    path.chmod(0o755)


def linked_beside_a_decoy(tmp_path, marker):
    """A symbolic link to the built program, in a folder with a decoy of the helper's name."""
    (tmp_path / "links").mkdir()
    (tmp_path / "links" / "dictate").symlink_to(BUILT_DICTATE)
    decoy(tmp_path / "links" / "dictate-model-check", marker)
    return tmp_path / "links" / "dictate"


def installed(tmp_path, _marker):
    """The installed layout: bin/dictate and libexec/dictate/dictate-model-check."""
    (tmp_path / "usr" / "bin").mkdir(parents=True)
    (tmp_path / "usr" / "libexec" / "dictate").mkdir(parents=True)
    shutil.copy2(BUILT_DICTATE, tmp_path / "usr" / "bin" / "dictate")
    shutil.copy2(BUILT_HELPER, tmp_path / "usr" / "libexec" / "dictate" / "dictate-model-check")
    return tmp_path / "usr" / "bin" / "dictate"


def copied_without_helper(tmp_path, _marker):
    (tmp_path / "usr" / "bin").mkdir(parents=True)
    shutil.copy2(BUILT_DICTATE, tmp_path / "usr" / "bin" / "dictate")
    return tmp_path / "usr" / "bin" / "dictate"


def start(program, args, env, tmp_path, **popen):
    """Starts `program` with stdout and stderr going to files, read by `finish`."""
    with open(tmp_path / "stdout", "wb") as stdout, open(tmp_path / "stderr", "wb") as stderr:
        return subprocess.Popen([program, *args], env=env, stdin=subprocess.PIPE, stdout=stdout,
                                stderr=stderr, **popen)


def finish(process, tmp_path, timeout):
    """Waits for the end; gives (status, events, stderr)."""
    process.wait(timeout=timeout)
    stdout = (tmp_path / "stdout").read_bytes()
    assert_protocol_lines(stdout)
    events = [json.loads(line) for line in stdout.splitlines()]
    return process.returncode, events, (tmp_path / "stderr").read_bytes()


# (layout, whether a good model is usable: a missing helper is a broken installation)
LAYOUTS = [(linked_beside_a_decoy, True), (installed, True), (copied_without_helper, False)]


@pytest.mark.parametrize("layout, usable", LAYOUTS, ids=[layout.__name__ for layout, _ in LAYOUTS])
def test_only_the_helper_beside_the_real_program_runs(pulse, mic, tmp_path, layout, usable):
    marker = tmp_path / "decoy-ran"
    program = layout(tmp_path, marker)
    # Neither PATH nor the working directory may offer a helper either.
    decoy(tmp_path / "path" / "dictate-model-check", marker)
    # A model of the user's, which is always tried in the helper.
    install_model(tmp_path / "data")
    env = dict(pulse.env, PATH=f"{tmp_path / 'path'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
               XDG_DATA_HOME=str(tmp_path / "data"), XDG_DATA_DIRS=str(tmp_path / "none"))
    settled = go_forward_session(program, env, mic, tmp_path, usable, cwd=tmp_path / "path")
    assert settled == (["Go forward ten meters"] if usable else [])
    assert not marker.exists()


def stat_of(pid):
    """(state, parent pid) of a process, None once it is gone."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    return fields[0], int(fields[1])


def is_running(pid):
    stat = stat_of(pid)
    return stat is not None and stat[0] not in ("Z", "X")


def helper_of(pid):
    """The pid of the child of `pid` that runs the helper, once exec has made it one."""
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit() and (stat_of(entry.name) or (None, None))[1] == pid:
            try:
                if pathlib.Path(os.readlink(entry / "exe")).name == BUILT_HELPER.name:
                    return int(entry.name)
            except OSError:
                pass
    return None


def go_forward_session(program, env, mic, tmp_path, usable, **popen):
    """A session of xx-XX that hears "go forward ten meters" and, when its model is usable, is
    stopped once that has settled; one whose model is refused ends by itself, `failed`. Its
    settled texts."""
    process = start(program, ["listen", "xx-XX"], env, tmp_path, **popen)
    try:
        mic.play(silence(1.0) + GOFORWARD.read_bytes() + silence(1.5))
        if usable:
            mic.wait_until_played()
            eventually(lambda: b'"isSettled":true' in (tmp_path / "stdout").read_bytes(), 10)
            process.stdin.close()
        code, events, stderr = finish(process, tmp_path, timeout=40)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdin.close()
    assert_ended_whole(code, events, stderr, None if usable else "failed")
    return [e["text"] for e in events if e["type"] == "text" and e["isSettled"]]


def eventually(probe, timeout):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.02)


def open_descriptors(pid):
    fds = pathlib.Path(f"/proc/{pid}/fd")
    return {int(fd.name): os.readlink(fd) for fd in fds.iterdir()}


def inherited_descriptors(helper, parent):
    """The helper's open descriptors but the in-memory files it made itself (the dictionary it
    hands the decoder), which no descriptor of the parent's shares."""
    def identities(pid):
        """What each descriptor is open on; one closed meanwhile is left out."""
        found = {}
        for fd in pathlib.Path(f"/proc/{pid}/fd").iterdir():
            try:
                info = os.stat(fd)
                found[int(fd.name)] = (os.readlink(fd), (info.st_dev, info.st_ino))
            except FileNotFoundError:
                pass
        return found
    parents = {identity for _, identity in identities(parent).values()}
    return {fd: link for fd, (link, identity) in identities(helper).items()
            if not (link.startswith("/memfd:") and identity not in parents)}


def hanging_helper(tmp_path, folder):
    """The built program copied beside a helper whose trial never ends: it makes the model's
    feat.params a FIFO nobody writes to (after dictate, which refuses one, has looked) and then
    runs the real one with the empty environment dictate gave it (the shell adds PWD), which
    keeps the pid and waits on the FIFO."""
    (tmp_path / "bin").mkdir()
    program = tmp_path / "bin" / "dictate"
    shutil.copy2(BUILT_DICTATE, program)
    params = folder / "acoustic-model" / "feat.params"
    helper = tmp_path / "bin" / "dictate-model-check"
    helper.write_text(f"#!/bin/sh\nrm -f '{params}' && mkfifo '{params}'\n"
                      f"exec env -i '{BUILT_HELPER}' \"$@\"\n")
    helper.chmod(0o755)
    return program


@pytest.mark.parametrize("ending", ["stdin_closed", "killed"])
def test_the_helper_holds_nothing_of_the_session_and_does_not_outlive_it(
        pulse, mic, tmp_path, ending):
    folder = install_model(tmp_path / "data")
    program = hanging_helper(tmp_path, folder)
    env = dict(pulse.env, XDG_DATA_HOME=str(tmp_path / "data"),
               XDG_DATA_DIRS=str(tmp_path / "none"), DICTATE_TEST_SECRET="not for the helper")
    # Editors leave descriptors of their own open in the programs they start.
    editors_pipe = os.pipe()
    process = start(program, ["listen", "xx-XX"], env, tmp_path, pass_fds=editors_pipe)
    for fd in editors_pipe:
        os.close(fd)
    helper = None
    try:
        helper = eventually(lambda: helper_of(process.pid), timeout=20)
        assert helper is not None
        # Model files come and go while it loads; what it inherited would stay.
        only_null = {0: "/dev/null", 1: "/dev/null", 2: "/dev/null"}
        assert eventually(
            lambda: inherited_descriptors(helper, process.pid) == only_null, timeout=10), \
            open_descriptors(helper)
        assert pathlib.Path(f"/proc/{helper}/environ").read_bytes() == b""
        arguments = pathlib.Path(f"/proc/{helper}/cmdline").read_bytes().split(b"\0")[:-1]
        assert arguments == [os.fsencode(path) for path in [
            BUILT_HELPER, str(process.pid), folder / "acoustic-model",
            folder / "language-model.lm.bin", folder / "dictionary.dict"]]

        if ending == "stdin_closed":
            process.stdin.close()
            assert_ended_whole(*finish(process, tmp_path, timeout=GRACE + SLACK + 5))
        else:
            process.send_signal(signal.SIGKILL)
            process.wait(timeout=10)
        assert eventually(lambda: not is_running(helper), timeout=5)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdin.close()
        if helper is not None and is_running(helper):
            os.kill(helper, signal.SIGKILL)


def counting_helper(tmp_path):
    """The built program copied beside a helper that notes each of its runs in a file and then
    runs the real one (exec keeps its pid, which the helper checks against its parent's)."""
    (tmp_path / "bin").mkdir()
    program = tmp_path / "bin" / "dictate"
    shutil.copy2(BUILT_DICTATE, program)
    runs = tmp_path / "helper-runs"
    helper = tmp_path / "bin" / "dictate-model-check"
    helper.write_text(f"#!/bin/sh\necho run >> '{runs}'\nexec '{BUILT_HELPER}' \"$@\"\n")
    helper.chmod(0o755)
    return program, runs


def test_a_model_that_passed_is_checked_again_only_once_a_file_of_it_changed(pulse, mic, tmp_path):
    program, runs = counting_helper(tmp_path)
    # Links to the packaged files, which have been left alone for long: a pass is recorded.
    folder = install_model(tmp_path / "data")
    env = dict(pulse.env, XDG_DATA_HOME=str(tmp_path / "data"),
               XDG_DATA_DIRS=str(tmp_path / "none"), XDG_STATE_HOME=str(tmp_path / "state"))

    def session(usable):
        return go_forward_session(program, env, mic, tmp_path, usable)

    def helper_runs():
        return len(runs.read_text().splitlines()) if runs.exists() else 0

    assert session(usable=True) == ["Go forward ten meters"]
    assert helper_runs() == 1
    # The same files: loaded at once, unchecked.
    assert session(usable=True) == ["Go forward ten meters"]
    assert helper_runs() == 1
    # The helper upgraded (a new file renamed over the old one, as a package manager does): what
    # judged the model is not what would judge it now, so it is checked again, and then not.
    helper = program.parent / "dictate-model-check"
    upgraded = helper.with_name("upgraded")
    shutil.copy2(helper, upgraded)
    upgraded.rename(helper)
    assert session(usable=True) == ["Go forward ten meters"]
    assert helper_runs() == 2
    assert session(usable=True) == ["Go forward ten meters"]
    assert helper_runs() == 2
    # Half a sendump where the link was: checked again, and refused.
    sendump = folder / "acoustic-model" / "sendump"
    data = sendump.resolve().read_bytes()
    sendump.unlink()
    sendump.write_bytes(data[: len(data) // 2])
    assert session(usable=False) == []
    assert helper_runs() == 3
