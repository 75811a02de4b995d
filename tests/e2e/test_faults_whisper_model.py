"""Fault matrix, the Whisper model: its weights file cut to nothing under a running session, as a
user's `truncate -s 0 model.safetensors` would. The mapped weights are gone: the session ends
whole with `failed`, never a crash (SIGBUS), status 0, nothing on stderr. Needs whisper-tiny in
DICTATE_TEST_WHISPER_TINY (a snapshot folder)."""

import os
import pathlib
import shutil

import pytest

from chosen_model import (GOFORWARD, WHISPER_FILES, chosen_model_env, go_forward_while_loading,
                          settled_texts)
from fault_checks import assert_no_stream_left, assert_session_ended_whole
from pulse_server import silence


def test_weights_cut_short_under_a_session_end_it_with_failed(pulse, mic, tmp_path,
                                                              start_dictate):
    snapshot = os.environ.get("DICTATE_TEST_WHISPER_TINY")
    if not snapshot:
        pytest.skip("no model in DICTATE_TEST_WHISPER_TINY")
    model = tmp_path / "whisper-tiny"
    model.mkdir()
    for name in WHISPER_FILES:
        shutil.copyfile(pathlib.Path(snapshot) / name, model / name)
    env = chosen_model_env(pulse, tmp_path, "dictate-model 1\nkind folder\nfolder %s\n" % model,
                           tmp_path / "hub")
    session = start_dictate(["listen", "en-US"], env)
    assert session.wait_for_event("listening", timeout=20) is not None
    go_forward_while_loading(session, pulse, mic)

    os.truncate(model / "model.safetensors", 0)
    # The next words need the weights; the session ends by itself once they are gone.
    mic.play(GOFORWARD.read_bytes() + silence(2.0))
    assert session.wait_for_event("ended", timeout=60) is not None, session.events
    assert_session_ended_whole(session, session.wait(timeout=10), "failed")
    assert settled_texts(session) == ["Go forward 10 meters."]
    assert_no_stream_left(pulse)
