"""Fault matrix, the model: a model folder under XDG_DATA_HOME whose files cannot be read or were
cut short. The tool must never crash on one: the session ends whole, with `failed` once it has
begun or `language_unavailable` when the folder is not a model at all, or goes on normally when
what is left still loads."""

import json
import os
import shutil
import subprocess
import time

import pytest

from conftest import DICTATE, assert_protocol_lines
from fault_checks import GRACE, SLACK, assert_ended_whole, assert_no_stream_left
from linked_model import install_model
from pulse_server import read_wav, silence

SPEECH = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav"
# Root reads every file whatever its mode; without these two capabilities it is refused like any
# other user, which is what an unreadable file means to the tool.
WITHOUT_READ_OVERRIDE = ["setpriv", "--inh-caps=-all",
                         "--bounding-set=-dac_override,-dac_read_search"]


def replace_with_copy(path, keep=None):
    """Makes `path` a file of its own: a whole copy, or its first `keep` (fraction) of bytes."""
    data = path.resolve().read_bytes()
    path.unlink()
    path.write_bytes(data if keep is None else data[: int(len(data) * keep)])


def unreadable(folder, part):
    replace_with_copy(folder / part)
    (folder / part).chmod(0)


def unreadable_folder(folder, part):
    (folder / part).chmod(0)


def truncated(folder, part):
    replace_with_copy(folder / part, keep=0.5)


# (damage, part, what the session may end with)
DAMAGES = [
    (unreadable, "acoustic-model/means", {"failed"}),
    (unreadable, "language-model.lm.bin", {"failed"}),
    (unreadable, "dictionary.dict", {"failed"}),
    (unreadable_folder, "acoustic-model", {"language_unavailable"}),
    (truncated, "acoustic-model/mdef", {"failed"}),
    (truncated, "acoustic-model/means", {"failed"}),
    (truncated, "acoustic-model/sendump", {"failed"}),
    (truncated, "language-model.lm.bin", {"failed"}),
    # Half a dictionary is still a dictionary: fewer words, or refused.
    (truncated, "dictionary.dict", {None, "failed"}),
]


def run_session(env, mic, stdout_path):
    """Runs `listen xx-XX` without the read override, plays speech, and closes stdin once the
    session has had the time to fail by itself. Gives (status, events, stderr)."""
    with open(stdout_path, "wb") as out:
        process = subprocess.Popen([*WITHOUT_READ_OVERRIDE, DICTATE, "listen", "xx-XX"], env=env,
                                   stdin=subprocess.PIPE, stdout=out, stderr=subprocess.PIPE)
        try:
            mic.play(read_wav(SPEECH)[: 16000 * 2 * 4])
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.stdin.close()
                process.wait(timeout=GRACE + SLACK + 5)
            stderr = process.stderr.read()
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    stdout = stdout_path.read_bytes()
    assert_protocol_lines(stdout)
    return process.returncode, [json.loads(line) for line in stdout.splitlines()], stderr


@pytest.mark.skipif(shutil.which("setpriv") is None, reason="needs setpriv")
@pytest.mark.parametrize("damage, part, outcomes", DAMAGES,
                         ids=[f"{d.__name__}-{p.split('/')[-1]}" for d, p, _ in DAMAGES])
def test_a_damaged_model_folder_ends_the_session_whole(
        pulse, mic, tmp_path, damage, part, outcomes):
    data_home = tmp_path / "data"
    folder = install_model(data_home, "xx-XX")
    damage(folder, part)
    env = dict(pulse.env, XDG_DATA_HOME=str(data_home), XDG_DATA_DIRS=str(tmp_path / "none"))

    code, events, stderr = run_session(env, mic, tmp_path / "stdout")

    assert_ended_whole(code, events, stderr, outcomes)
    assert_no_stream_left(pulse)


def copied_model(data_home, locale):
    """A model folder for `locale` whose acoustic model is a copy of its own, safe to cut."""
    folder = install_model(data_home, locale)
    for part in (folder / "acoustic-model").iterdir():
        replace_with_copy(part)
    return folder


# (part of the acoustic model, the fraction of it left)
CUTS = [("sendump", 0), ("sendump", 0.5), ("mdef", 0)]


@pytest.mark.audio_servers(["pulseaudio", "pipewire"])
@pytest.mark.plain_build_only(but=["pulseaudio-sendump-0"])
@pytest.mark.parametrize("part, keep", CUTS, ids=[f"{p}-{k}" for p, k in CUTS])
def test_a_model_file_cut_short_during_a_session_leaves_it_whole(
        pulse, mic, tmp_path, start_dictate, part, keep):
    data_home = tmp_path / "data"
    folder = copied_model(data_home, "xx-XX")
    env = dict(pulse.env, XDG_DATA_HOME=str(data_home), XDG_DATA_DIRS=str(tmp_path / "none"))
    session = start_dictate(["listen", "xx-XX"], env)
    assert session.wait_for_event("listening", timeout=10)
    assert session.wait_until_model_loaded()
    speech = read_wav(SPEECH)[: 16000 * 2 * 3]
    mic.play(speech + silence(1.0))
    mic.wait_until_played()
    assert pulse.wait_for(lambda: any(e["isSettled"] for e in session.of_kind("text")), 5)

    cut = folder / "acoustic-model" / part
    os.truncate(cut, int(cut.stat().st_size * keep))
    mic.play(speech)
    mic.wait_until_played()
    session.close_stdin()

    assert_ended_whole(session.wait(timeout=GRACE + SLACK + 5), session.events, session.stderr,
                       {None, "failed"})
    assert session.events[-2]["type"] == "text" and session.events[-2]["isSettled"], \
        session.events[-3:]


# Neither this nor the model check may wait on a FIFO: the session is refused at once.
REFUSED_WITHIN = 5.0


@pytest.mark.audio_servers(["pulseaudio", "pipewire"])
@pytest.mark.plain_build_only(but=["pulseaudio-mdef"])
@pytest.mark.parametrize("part", ["feat.params", "noisedict", "mdef"])
def test_a_model_folder_with_a_fifo_is_refused_at_once(pulse, mic, tmp_path, part):
    data_home = tmp_path / "data"
    folder = install_model(data_home, "xx-XX")
    (folder / "acoustic-model" / part).unlink()
    os.mkfifo(folder / "acoustic-model" / part)
    env = dict(pulse.env, XDG_DATA_HOME=str(data_home), XDG_DATA_DIRS=str(tmp_path / "none"))
    started = time.monotonic()

    code, events, stderr = run_session(env, mic, tmp_path / "stdout")

    assert_ended_whole(code, events, stderr, "failed")
    assert time.monotonic() - started < REFUSED_WITHIN + SLACK
