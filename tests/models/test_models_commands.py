"""`dictate-models list`, `use` and `remove`, and its command line: what each says, what the
choice becomes, and that a removed model's files are unlinked, never truncated."""

import json
import pathlib

import jsonschema
import pytest

from conftest import choice_file, own_environment, repo_folder, run
from fake_hub import COMMIT, LARGE, REPO, WHISPER_FILES, etag_of

SCHEMA = json.loads((pathlib.Path(__file__).resolve().parents[2] / "docs" /
                     "models.schema.json").read_text())
KNOWN = ["pocketsphinx-en-us", "openai/whisper-tiny", "openai/whisper-base",
         "openai/whisper-small"]


def listed(env):
    result = run(env, "list", "--json")
    assert result.returncode == 0, result.stderr
    assert result.stdout.endswith("]\n") and result.stdout.count("\n") == 1
    rows = json.loads(result.stdout)
    jsonschema.validate(rows, SCHEMA)
    assert sum(row["isChosen"] for row in rows) == 1
    return rows


def whisper_folder(path, leave_out=None):
    path.mkdir(parents=True)
    for name in WHISPER_FILES:
        if name != leave_out:
            (path / name).write_text("{}")
    return path


def test_list_offline_shows_every_known_model_with_sizes_of_its_own(tmp_path):
    env = own_environment(tmp_path)
    env.update(HF_HUB_OFFLINE="1", HF_ENDPOINT="http://127.0.0.1:1")
    rows = listed(env)
    assert [row["id"] for row in rows] == KNOWN
    by_id = {row["id"]: row for row in rows}
    assert by_id["pocketsphinx-en-us"]["isChosen"] and by_id["pocketsphinx-en-us"]["isHere"]
    for model in KNOWN[1:]:
        assert not by_id[model]["isHere"] and by_id[model]["bytes"] > 100 * 1000 * 1000
        assert "en" in by_id[model]["languages"] and "path" not in by_id[model]
    assert by_id["openai/whisper-tiny"]["bytes"] < by_id["openai/whisper-base"]["bytes"]

    table = run(env, "list")
    assert table.returncode == 0 and table.stderr == ""
    lines = table.stdout.splitlines()
    assert lines[0].split() == ["ID", "ENGINE", "LANGUAGES", "SIZE", "HERE"]
    assert lines[1].startswith("* pocketsphinx-en-us")


def test_list_shows_the_users_pocketsphinx_folders(tmp_path):
    env = own_environment(tmp_path)
    model = pathlib.Path("/usr/share/pocketsphinx/model/en-us")
    folder = pathlib.Path(env["XDG_DATA_HOME"]) / "dictate" / "models" / "fr-FR"
    folder.mkdir(parents=True)
    (folder / "acoustic-model").symlink_to(model / "en-us")
    (folder / "language-model.lm.bin").symlink_to(model / "en-us.lm.bin")
    (folder / "dictionary.dict").symlink_to(model / "cmudict-en-us.dict")
    rows = {row["id"]: row for row in listed(env)}
    assert rows[str(folder)]["languages"] == ["fr-FR"]
    assert rows[str(folder)]["engine"] == "pocketsphinx" and rows[str(folder)]["isHere"]


def test_use_checks_what_it_is_given_and_keeps_the_choice_on_failure(tmp_path):
    env = own_environment(tmp_path)
    good = whisper_folder(tmp_path / "my model")
    incomplete = whisper_folder(tmp_path / "incomplete", leave_out="tokenizer.json")
    (tmp_path / "a file").write_text("")
    assert run(env, "use", str(good)).returncode == 0
    before = choice_file(env).read_text()
    failures = [
        (str(incomplete), 1, "is not a Whisper model in the transformers layout: it has no "
                             "readable tokenizer.json"),
        (str(tmp_path / "missing"), 1, "is not a folder that can be read"),
        (str(tmp_path / "a file"), 1, "is not a folder that can be read"),
        ("openai/whisper-small", 1, "is not in the hub cache; dictate-models get "
                                    "openai/whisper-small fetches it"),
        ("whisper", 64, "is neither a model id, pocketsphinx-en-us, nor a folder"),
        ("../x/y", 1, "is not a folder that can be read"),
    ]
    for argument, status, message in failures:
        result = run(env, "use", argument)
        assert result.returncode == status, (argument, result.stderr)
        assert result.stderr.count("\n") == 1 and message in result.stderr, result.stderr
        assert choice_file(env).read_text() == before
    rows = [row for row in listed(env) if row["isChosen"]]
    assert [(row["id"], row["engine"], row["isHere"]) for row in rows] == [
        (str(good), "whisper", True)]

    # A folder given by a relative path is chosen by its absolute one.
    assert run(env, "use", str(incomplete)).returncode == 1
    assert run(env, "use", "./incomplete/../my model", cwd=tmp_path).returncode == 0
    assert [row["path"] for row in listed(env) if row["isChosen"]] == [str(good)]


def test_a_chosen_model_gone_from_the_cache_is_shown_and_not_used(env, hub):
    assert run(env, "get", REPO).returncode == 0
    snapshot = repo_folder(env, REPO) / "snapshots" / COMMIT
    (repo_folder(env, REPO) / "blobs" / etag_of(LARGE, hub.files[LARGE])).unlink()
    rows = [row for row in listed(env) if row["isChosen"]]
    assert [(row["id"], row["isHere"]) for row in rows] == [(REPO, False)]
    assert "it is not here, so sessions use Debian's model" in run(env, "list").stdout
    assert not (snapshot / LARGE).exists()


def test_remove_unlinks_the_model_and_gives_the_choice_back_to_debians(env, hub):
    assert run(env, "get", REPO).returncode == 0
    blob = repo_folder(env, REPO) / "blobs" / etag_of(LARGE, hub.files[LARGE])
    with open(blob, "rb") as mapped:  # as a session holds the weights it reads
        result = run(env, "remove", REPO)
        assert result.returncode == 0, result.stderr
        assert "dictate listen now uses Debian's model" in result.stderr
        assert mapped.read() == hub.files[LARGE]
    assert not repo_folder(env, REPO).exists()
    assert [row["id"] for row in listed(env) if row["isChosen"]] == ["pocketsphinx-en-us"]

    for argument, status, message in [
            (REPO, 1, "test/whisper-fake is not in the hub cache"),
            ("pocketsphinx-en-us", 1, "Debian's model is removed with apt"),
            ("/tmp", 64, "dictate-models removes only models in the hub cache")]:
        result = run(env, "remove", argument)
        assert (result.returncode, result.stderr.count("\n")) == (status, 1), result.stderr
        assert message in result.stderr


@pytest.mark.parametrize("arguments", [[], ["list", "x"], ["get"], ["use"], ["remove", "a", "b"],
                                       ["fetch", "openai/whisper-tiny"], ["use", "--json", "x"]])
def test_a_command_line_it_does_not_take_gets_the_usage_and_status_64(tmp_path, arguments):
    result = run(own_environment(tmp_path), *arguments)
    assert result.returncode == 64 and result.stdout == ""
    assert result.stderr.startswith("usage: dictate-models list")


def test_help_goes_to_stdout(tmp_path):
    result = run(own_environment(tmp_path), "--help")
    assert result.returncode == 0 and result.stdout.startswith("usage:") and result.stderr == ""
