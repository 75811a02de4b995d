"""Sessions of a user's chosen model: the choice file under a private XDG_CONFIG_HOME, no model
folders but the ones a test installs, and "go forward ten meters" said once the model is there."""

import pathlib

from pulse_server import silence

GOFORWARD = pathlib.Path("/usr/share/pocketsphinx/test/data/goforward.raw")
WHISPER_FILES = ["config.json", "generation_config.json", "model.safetensors", "vocab.json",
                 "merges.txt", "tokenizer.json", "added_tokens.json", "preprocessor_config.json"]


def chosen_model_env(pulse, tmp_path, choice, cache, **more):
    """The environment of a user whose choice file reads `choice`, whose hub cache is `cache`,
    and who has no model folders of their own or Debian's; `more` adds variables."""
    config = tmp_path / "config"
    (config / "dictate").mkdir(parents=True, exist_ok=True)
    (config / "dictate" / "model").write_text(choice)
    return dict(pulse.env, HF_HUB_CACHE=str(cache), XDG_CONFIG_HOME=str(config),
                XDG_DATA_HOME=str(tmp_path / "data"), XDG_DATA_DIRS=str(tmp_path / "none"),
                **more)


def settled_texts(session):
    return [e["text"] for e in session.of_kind("text") if e["isSettled"]]


def ended_cleanly(session):
    """Closes the session's stdin; once it has ended with status 0 and nothing on stderr, its
    settled texts."""
    session.close_stdin()
    assert session.wait(timeout=10) == 0
    assert session.stderr == b""
    return settled_texts(session)


def go_forward_once_loaded(session, pulse, mic):
    """Says "go forward ten meters" once the listening session's model has loaded; the settled
    texts once it ended cleanly."""
    assert session.wait_until_model_loaded(), session.events
    mic.play(GOFORWARD.read_bytes() + silence(1.0))
    mic.wait_until_played()
    pulse.wait_for(lambda: any(e["isSettled"] for e in session.of_kind("text")), timeout=3)
    return ended_cleanly(session)


def go_forward_while_loading(session, pulse, mic):
    """Says "go forward ten meters" at once, while the model may still load (sound heard
    meanwhile waits for it), and waits for the words to settle."""
    mic.play(GOFORWARD.read_bytes() + silence(1.5))
    mic.wait_until_played()
    assert pulse.wait_for(lambda: any(e["isSettled"] for e in session.of_kind("text")),
                          timeout=60), session.events
