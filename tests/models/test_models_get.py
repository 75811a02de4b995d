"""`dictate-models get` against a fake hub of the tests' own: what a good download leaves in the
cache, every failure's status, message and unchanged choice, a stopped download resumed, a
second get from the cache alone, and two gets at once."""

import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import time

import jsonschema
import pytest

from conftest import DICTATE_MODELS, choice_file, repo_folder, run, start
from fake_hub import COMMIT, LARGE, REPO, WHISPER_FILES, etag_of

CARD = "README.md"


def blobs(env):
    return repo_folder(env, REPO) / "blobs"


def assert_checked_snapshot(env, hub):
    repo = repo_folder(env, REPO)
    assert (repo / "refs" / "main").read_text() == COMMIT
    for name in WHISPER_FILES + [CARD]:
        etag = etag_of(name, hub.files[name])
        link = repo / "snapshots" / COMMIT / name
        assert os.readlink(link) == "../../blobs/" + etag, name
        assert link.read_bytes() == hub.files[name], name
    assert not list(blobs(env).glob("*.incomplete"))


def chosen(env):
    path = choice_file(env)
    return path.read_text() if path.exists() else None


def one_line(stderr):
    lines = stderr.splitlines()
    assert len(lines) == 1, stderr
    return lines[0]


def test_get_brings_every_file_checked_into_the_hub_layout_and_chooses_it(env, hub):
    env["HF_TOKEN"] = "hf_tests_own_secret"
    result = run(env, "get", REPO)
    assert result.returncode == 0, result.stderr
    assert result.stdout == ""
    assert_checked_snapshot(env, hub)
    assert "licence: mit" in result.stderr
    assert "{" not in result.stderr  # no progress without a terminal or --json
    # The token goes to the hub alone, never to the host its redirect names, and is never shown.
    assert {r[4] for r in hub.requests("hub")} == {"Bearer hf_tests_own_secret"}
    assert hub.requests("cdn") and {r[4] for r in hub.requests("cdn")} == {None}
    assert "hf_tests_own_secret" not in result.stderr
    # The hub's own lock files, one per blob, where other clients look for them.
    locks = pathlib.Path(env["HF_HUB_CACHE"]) / ".locks" / repo_folder(env, REPO).name
    assert {p.name for p in locks.iterdir()} == {
        etag_of(name, hub.files[name]) + ".lock" for name in WHISPER_FILES + [CARD]}

    listed = json.loads(run(env, "list", "--json").stdout)
    assert [(row["id"], row["isHere"], row.get("commit")) for row in listed
            if row["isChosen"]] == [(REPO, True, COMMIT)]


def test_get_with_json_shows_progress_lines(env, hub):
    result = run(env, "get", "--json", REPO)
    assert result.returncode == 0, result.stderr
    progress = [json.loads(line) for line in result.stderr.splitlines() if line.startswith("{")]
    schema = json.loads((pathlib.Path(__file__).resolve().parents[2] / "docs" /
                         "models.schema.json").read_text())
    for line in progress:
        jsonschema.validate(line, {"$schema": schema["$schema"], "$defs": schema["$defs"],
                                   "$ref": "#/$defs/progress"})
    large = [line for line in progress if line["file"] == LARGE]
    assert large and large[-1]["bytes"] == large[-1]["total"] == len(hub.files[LARGE])
    assert all(line["type"] == "progress" and line["bytes"] <= line["total"] for line in progress)


def closed_port_endpoint():
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return "http://127.0.0.1:%d" % probe.getsockname()[1]


def in_mount_namespace(script):
    """The command run where `script` has mounted something over the cache (tmpfs, read-only)."""
    if shutil.which("unshare") is None or subprocess.run(
            ["unshare", "-rm", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespace for a file system of the test's own")
    return ["unshare", "-rm", "sh", "-c", script + ' && exec "$0" "$@"', DICTATE_MODELS]


def set_attributes(**values):
    def setup(hub, env):
        for name, value in values.items():
            setattr(hub, name, value)
    return setup


def set_env(**values):
    return lambda hub, env: env.update(values)


def drop(name):
    def setup(hub, env):
        del hub.files[name]
    return setup


def no_network(hub, env):
    env["HF_ENDPOINT"] = closed_port_endpoint()


def slow_answer(hub, env):
    hub.slow_answer = 3
    env["HF_HUB_ETAG_TIMEOUT"] = "1"


def stalled_download(hub, env):
    hub.bytes_per_second = 5000
    env["HF_HUB_DOWNLOAD_TIMEOUT"] = "1"


def full_disk(hub, env):
    cache = env["HF_HUB_CACHE"]
    os.makedirs(cache)
    return in_mount_namespace("mount -t tmpfs -o size=8m tmpfs '%s'" % cache)


def read_only_cache(hub, env):
    cache = env["HF_HUB_CACHE"]
    os.makedirs(cache)
    return in_mount_namespace(
        "mount --bind '%s' '%s' && mount -o remount,ro,bind '%s'" % (cache, cache, cache))


# id, what goes wrong, the model asked for, exit status, the message, whether a partial file of
# the large one is kept for a resume.
FAILURES = [
    ("unauthorized", set_attributes(status=401), REPO, 1,
     r"test/whisper-fake is not served to this client \(HTTP 401\).*HF_TOKEN", False),
    ("forbidden", set_attributes(status=403, error_code="GatedRepo"), REPO, 1,
     r"not served to this client \(HTTP 403\).*token", False),
    ("unknown model", lambda hub, env: None, "test/no-such-model", 1,
     r"test/no-such-model is not served to this client \(HTTP 401\)", False),
    ("not found", set_attributes(status=404, error_code="RepoNotFound"), REPO, 1,
     r"test/whisper-fake is not a model the hub serves \(HTTP 404\)", False),
    ("missing file", drop("tokenizer.json"), REPO, 1,
     r"test/whisper-fake has no tokenizer.json \(HTTP 404\)", False),
    ("server error", set_attributes(status=500), REPO, 1,
     r"the hub answered HTTP 500 for config.json of test/whisper-fake; try again later", False),
    ("no network", no_network, REPO, 1, r"cannot reach the hub at http://127\.0\.0\.1:\d+", False),
    ("slow answer", slow_answer, REPO, 1,
     r"did not answer for config.json within 1 s \(HF_HUB_ETAG_TIMEOUT\)", False),
    ("cut connection", set_attributes(cut_after=1000 * 1000), REPO, 1,
     r"the connection closed before all of model.safetensors came; .* resume", True),
    ("stalled download", stalled_download, REPO, 1,
     r"the hub sent nothing more of model.safetensors for 1 s \(HF_HUB_DOWNLOAD_TIMEOUT\); .* "
     r"resume", True),
    ("wrong hash", set_attributes(wrong_content=True), REPO, 1,
     r"model.safetensors of test/whisper-fake does not match the hash the hub gave for it", False),
    ("more than its size", set_attributes(size_claimed=1000 * 1000), REPO, 1,
     r"the hub sent more of model.safetensors than the 1000000 bytes it gave as its size", False),
    ("offline and not cached", set_env(HF_HUB_OFFLINE="1"), REPO, 1,
     r"test/whisper-fake is not in the hub cache at .*HF_HUB_OFFLINE", False),
    ("full disk", full_disk, REPO, 1, r"not enough free space in .*: test/whisper-fake needs", False),
    ("read-only cache", read_only_cache, REPO, 1,
     r"cannot write into the hub cache at .*: Read-only file system", False),
    ("not an id", lambda hub, env: None, "../../etc", 64, r"\.\./\.\./etc is not a model id", False),
]


@pytest.mark.parametrize("setup,model,status,message,partial_kept",
                         [case[1:] for case in FAILURES], ids=[case[0] for case in FAILURES])
def test_every_failure_is_one_line_a_status_and_the_choice_unchanged(
        env, hub, setup, model, status, message, partial_kept):
    assert run(env, "use", "pocketsphinx-en-us").returncode == 0
    before = chosen(env)
    command = setup(hub, env)
    if command is not None:
        result = subprocess.run(command + ["get", model], env=env, capture_output=True,
                                text=True, timeout=120)
    else:
        result = run(env, "get", model)
    assert result.returncode == status, result.stderr
    assert re.search(message, one_line(result.stderr)), result.stderr
    assert result.stdout == ""
    assert chosen(env) == before
    repo = repo_folder(env, REPO)
    assert not (repo / "snapshots" / COMMIT / LARGE).exists()
    assert not (repo / "refs" / "main").exists()
    partials = list(blobs(env).glob("*.incomplete")) if blobs(env).is_dir() else []
    assert bool(partials) == partial_kept


def wait_for(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "waited too long"
        time.sleep(0.02)


@pytest.mark.parametrize("stop,ranges", [(signal.SIGINT, True), (signal.SIGTERM, True),
                                         (signal.SIGKILL, True), (signal.SIGTERM, False)],
                         ids=["SIGINT", "SIGTERM", "SIGKILL", "SIGTERM-no-ranges"])
def test_a_download_stopped_halfway_resumes_into_a_checked_model(env, hub, stop, ranges):
    hub.bytes_per_second = 1000 * 1000
    partial = blobs(env) / (etag_of(LARGE, hub.files[LARGE]) + ".incomplete")
    process = start(env, "get", REPO)
    wait_for(lambda: partial.exists() and partial.stat().st_size >= 1000 * 1000)
    process.send_signal(stop)
    _, stderr = process.communicate(timeout=60)
    if stop == signal.SIGKILL:
        assert process.returncode == -stop
    else:
        assert process.returncode == 128 + stop
        assert "interrupted; what was downloaded is kept" in one_line(stderr)
    have = partial.stat().st_size
    assert 1000 * 1000 <= have < len(hub.files[LARGE])
    assert not (blobs(env) / etag_of(LARGE, hub.files[LARGE])).exists()
    assert chosen(env) is None

    hub.bytes_per_second = None
    hub.ignore_ranges = not ranges  # a host that sends the whole file again: it starts over
    result = run(env, "get", REPO)
    assert result.returncode == 0, result.stderr
    assert_checked_snapshot(env, hub)
    assert hub.requests("cdn", "GET")[-1][3] == "bytes=%d-" % have
    assert chosen(env) is not None


def test_a_model_in_the_cache_needs_no_hub(env, hub):
    assert run(env, "get", REPO).returncode == 0
    assert run(env, "use", "pocketsphinx-en-us").returncode == 0
    asked = len(hub.requests())
    offline = dict(env, HF_HUB_OFFLINE="1", HF_ENDPOINT=closed_port_endpoint())
    result = run(offline, "get", REPO)
    assert result.returncode == 0, result.stderr
    assert "licence: mit" in result.stderr
    assert len(hub.requests()) == asked
    assert REPO in chosen(env)

    # With no network and no HF_HUB_OFFLINE, the cached copy stands in, and says so.
    assert run(env, "use", "pocketsphinx-en-us").returncode == 0
    unreachable = dict(env, HF_ENDPOINT=closed_port_endpoint())
    result = run(unreachable, "get", REPO)
    assert result.returncode == 0, result.stderr
    assert "cannot reach the hub" in result.stderr and "using the copy in the cache" in result.stderr
    assert REPO in chosen(env)


def test_a_damaged_blob_is_never_used(env, hub):
    assert run(env, "get", REPO).returncode == 0
    blob = blobs(env) / etag_of(LARGE, hub.files[LARGE])
    damaged = bytearray(blob.read_bytes())
    damaged[1000] ^= 0xFF
    blob.write_bytes(bytes(damaged))
    assert run(env, "use", "pocketsphinx-en-us").returncode == 0
    before = chosen(env)

    result = run(dict(env, HF_HUB_OFFLINE="1"), "get", REPO)
    assert result.returncode == 1
    assert "not in the hub cache" in one_line(result.stderr)
    assert chosen(env) == before

    result = run(env, "get", REPO)
    assert result.returncode == 0, result.stderr
    assert "does not match its hash; fetching it again" in result.stderr
    assert_checked_snapshot(env, hub)


def test_two_gets_at_once_download_once_and_both_succeed(env, hub):
    hub.bytes_per_second = 2 * 1000 * 1000
    processes = [start(env, "get", REPO) for _ in range(2)]
    results = [p.communicate(timeout=120) for p in processes]
    assert [p.returncode for p in processes] == [0, 0], results
    assert_checked_snapshot(env, hub)
    assert len(hub.requests("cdn", "GET")) == 1
    for name in WHISPER_FILES + [CARD]:
        if name != LARGE:
            assert len(hub.requests("hub", "GET", "/" + name)) == 1, name
