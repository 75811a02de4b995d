"""A choice of model that a session cannot use: a chosen Whisper model gone from the hub cache,
a choice file that is not one, Debian's model chosen. Each session uses today's models, as if
nothing were chosen: the words still settle, status 0, nothing on stderr."""

import pytest

from chosen_model import WHISPER_FILES, chosen_model_env, go_forward_once_loaded

COMMIT = "169d4a4341b33bc18d8881c4b69c2e104e1cc0af"


def gone_from_the_cache(cache, config):
    """A snapshot of whisper-tiny whose weights' blob was removed by another tool."""
    repo = cache / "models--openai--whisper-tiny"
    snapshot = repo / "snapshots" / COMMIT
    snapshot.mkdir(parents=True)
    (repo / "blobs").mkdir()
    for number, name in enumerate(WHISPER_FILES):
        blob = "%040x" % number
        if name != "model.safetensors":
            (repo / "blobs" / blob).write_text("{}")
        (snapshot / name).symlink_to("../../blobs/" + blob)
    (repo / "refs").mkdir()
    (repo / "refs" / "main").write_text(COMMIT)
    return "dictate-model 1\nkind hub\nid openai/whisper-tiny\ncommit %s\n" % COMMIT


CHOICES = {
    "gone-from-the-cache": gone_from_the_cache,
    "not-a-choice": lambda cache, config: "dictate-model 1\nkind hub\nid ../../etc\n",
    "a-folder-not-there": lambda cache, config:
        "dictate-model 1\nkind folder\nfolder %s\n" % (config / "nothing"),
    "debians-model": lambda cache, config: "dictate-model 1\nkind packaged\nid pocketsphinx-en-us\n",
}


@pytest.mark.plain_build_only(but=("pulseaudio-gone-from-the-cache",))
@pytest.mark.parametrize("choice", list(CHOICES), ids=list(CHOICES))
def test_a_choice_a_session_cannot_use_leaves_todays_models(pulse, mic, tmp_path, start_dictate,
                                                            choice):
    cache, config = tmp_path / "hub", tmp_path / "config"
    env = chosen_model_env(pulse, tmp_path, CHOICES[choice](cache, config), cache)
    session = start_dictate(["listen", "en-US"], env)
    assert session.wait_for_event("listening", timeout=20) is not None
    assert go_forward_once_loaded(session, pulse, mic) == ["Go forward 10 meters."]
