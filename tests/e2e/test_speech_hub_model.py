"""`dictate listen` with a hub model chosen at its commit: whisper-tiny in the hub cache that the
real-hub test of dictate-models filled (DICTATE_TEST_HUB_CACHE), read offline through the cache's
refs and snapshot links as a user's choice would be. British English has no model of Debian's: only
the chosen model can hear it."""

import os
import pathlib

import pytest

from chosen_model import chosen_model_env, ended_cleanly, go_forward_while_loading


# The Whisper engine under the sanitizers is the fault matrix's to run; this is the choice's path.
@pytest.mark.plain_build_only
def test_a_chosen_hub_model_dictates(pulse, mic, tmp_path, start_dictate):
    cache = pathlib.Path(os.environ.get("DICTATE_TEST_HUB_CACHE", "/nonexistent"))
    ref = cache / "models--openai--whisper-tiny" / "refs" / "main"
    if not ref.is_file():
        pytest.skip("no whisper-tiny in DICTATE_TEST_HUB_CACHE")
    choice = ("dictate-model 1\nkind hub\nid openai/whisper-tiny\ncommit %s\n"
              % ref.read_text().strip())
    env = chosen_model_env(pulse, tmp_path, choice, cache, HF_HUB_OFFLINE="1")
    session = start_dictate(["listen", "en-GB"], env)
    assert session.wait_for_event("listening", timeout=20) is not None
    go_forward_while_loading(session, pulse, mic)
    assert ended_cleanly(session) == ["Go forward 10 meters."]
