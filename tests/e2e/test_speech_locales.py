"""Which language gets a recognizer: the embedded en-US model, model folders under the XDG data
directories, and identifiers that must never reach the file system; damaged and incomplete
model folders."""

import os
import shutil
import subprocess

import pytest

from chosen_model import go_forward_once_loaded
from conftest import DICTATE, run_dictate
from linked_model import install_model

LONG_LOCALE = "a" * 5000


@pytest.fixture
def data_home(tmp_path):
    return tmp_path / "data"


def env_with(pulse, data_home):
    return dict(pulse.env, XDG_DATA_HOME=str(data_home), XDG_DATA_DIRS=str(data_home / "none"))


@pytest.mark.parametrize("locale", ["xx-XX", "../../etc", LONG_LOCALE, "", "en-US/../en-US",
                                    "EN-US/", "../models/en-US"],
                         ids=["unknown", "climbing", "5000-chars", "empty", "with-slash",
                              "upper-case-with-slash", "climbing-to-a-model"])
def test_a_language_without_a_model_is_unavailable(pulse, mic, data_home, locale):
    install_model(data_home, "en-US")
    done = run_dictate(["listen", locale], env_with(pulse, data_home))
    assert done.returncode == 0
    assert done.stderr == b""
    assert done.events == [{"type": "problem", "problem": "language_unavailable"},
                           {"type": "ended"}]


@pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace")
@pytest.mark.parametrize("locale", ["xx-XX", "../../etc", LONG_LOCALE])
def test_no_file_outside_the_model_folders_is_looked_at_for_a_language(
        pulse, mic, data_home, tmp_path, locale):
    trace = tmp_path / "trace"
    env = env_with(pulse, data_home)
    # Stdin stays open: the refusal ends the session by itself, whereas a stdin at its end would
    # start the stop's bound, which a start-up slowed by strace and a sanitizer may outlast.
    held_read, held_write = os.pipe()
    try:
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file", "-o", str(trace),
                               DICTATE, "listen", locale], env=env, stdin=held_read,
                              capture_output=True, timeout=60)
    finally:
        os.close(held_read)
        os.close(held_write)
    assert b"language_unavailable" in done.stdout
    # Only a plain identifier may be looked up, and only inside the model folders.
    folders = [f'"{base / "dictate" / "models" / locale}' for base in (data_home, data_home / "none")
               if locale == "xx-XX"]
    touched = [line for line in trace.read_text().splitlines()
               if locale[:40] in line and "execve(" not in line]
    outside = [line for line in touched if not any(folder in line for folder in folders)]
    assert outside == []


@pytest.mark.parametrize("folder, locale", [(None, "en-us"), (None, "EN-US"), (None, "en_us"),
                                            ("xx-xx", "XX_XX")])
def test_language_tags_find_their_model_whatever_their_case_and_separator(
        pulse, mic, data_home, start_dictate, folder, locale):
    if folder:
        install_model(data_home, folder)
    session = start_dictate(["listen", locale], env_with(pulse, data_home))
    listening = session.wait_for_event("listening", timeout=20)
    assert listening is not None and listening["microphone"] == "Virtual Mic"
    session.close_stdin()
    assert session.wait(timeout=10) == 0
    assert session.stderr == b""


def test_a_model_folder_serves_its_language(pulse, mic, data_home, start_dictate):
    install_model(data_home, "xx-XX")
    session = start_dictate(["listen", "xx-XX"], env_with(pulse, data_home))
    assert session.wait_for_event("listening", timeout=20) is not None
    # The helper's trial and the loading come first: the words then settle in their own time.
    # A language other than English gets capitals, and no punctuation of its own.
    assert go_forward_once_loaded(session, pulse, mic) == ["Go forward ten meters"]


def test_an_incomplete_model_folder_is_no_model(pulse, mic, data_home):
    (install_model(data_home, "xx-XX") / "dictionary.dict").unlink()
    done = run_dictate(["listen", "xx-XX"], env_with(pulse, data_home))
    assert done.events == [{"type": "problem", "problem": "language_unavailable"},
                           {"type": "ended"}]


@pytest.mark.parametrize("damage", ["mdef", "transition_matrices", "feat.params"])
def test_a_damaged_model_ends_the_session_with_failed_not_a_crash(
        pulse, mic, data_home, start_dictate, damage):
    install_model(data_home, "xx-XX", damage=damage)
    session = start_dictate(["listen", "xx-XX"], env_with(pulse, data_home))
    assert session.wait_for_event("listening", timeout=20) is not None
    assert session.wait(timeout=30) == 0
    assert session.stderr == b""
    kinds = [e["type"] for e in session.events if e["type"] != "level"]
    assert kinds == ["listening", "problem", "ended"]
    assert session.of_kind("problem")[0]["problem"] == "failed"
