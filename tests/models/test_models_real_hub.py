"""Against the real hub, once per CI run: `get openai/whisper-tiny` brings a checked snapshot and
`list` shows it chosen. With DICTATE_TEST_HUB_CACHE set, the download goes there, so that other
tests can read the model from that cache instead of fetching it again."""

import json
import os
import pathlib

import pytest

from conftest import own_environment, repo_folder, run

MODEL = "openai/whisper-tiny"
FILES = ["config.json", "generation_config.json", "model.safetensors", "vocab.json", "merges.txt",
         "tokenizer.json", "added_tokens.json", "preprocessor_config.json"]

pytestmark = pytest.mark.hub


def test_get_whisper_tiny_from_the_hub_and_list_it_chosen(tmp_path):
    if os.environ.get("HF_HUB_OFFLINE", "") not in ("", "0"):
        pytest.skip("HF_HUB_OFFLINE is set")
    env = own_environment(tmp_path)  # the hub's variables, proxies and trust store go through
    if os.environ.get("DICTATE_TEST_HUB_CACHE"):
        env["HF_HUB_CACHE"] = os.environ["DICTATE_TEST_HUB_CACHE"]
    result = run(env, "get", MODEL, timeout=1800)
    assert result.returncode == 0, result.stderr
    assert "licence: apache-2.0" in result.stderr
    repo = repo_folder(env, MODEL)
    commit = (repo / "refs" / "main").read_text()
    for name in FILES:
        link = repo / "snapshots" / commit / name
        assert os.readlink(link).startswith("../../blobs/") and link.stat().st_size > 0, name

    rows = json.loads(run(env, "list", "--json").stdout)
    chosen = [row for row in rows if row["isChosen"]]
    assert [(row["id"], row["isHere"], row["commit"]) for row in chosen] == [
        (MODEL, True, commit)]
    assert pathlib.Path(chosen[0]["path"]) == repo / "snapshots" / commit
