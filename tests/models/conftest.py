"""Fixtures for the tests of dictate-models: a fake hub of the tests' own (fake_hub.py), and an
environment per test with its own hub cache, config, data and state folders, so that no test's
downloads or choice reach another's."""

import os
import pathlib
import subprocess

import pytest

from fake_hub import FakeHub

DICTATE_MODELS = os.environ.get("DICTATE_MODELS", "")


def pytest_configure(config):
    if not DICTATE_MODELS or not os.access(DICTATE_MODELS, os.X_OK):
        raise pytest.UsageError("set DICTATE_MODELS to the path of the built dictate-models")
    config.addinivalue_line("markers", "hub: needs the real hub (CI runs it once per run)")


@pytest.fixture
def hub():
    server = FakeHub()
    try:
        yield server
    finally:
        server.stop()


def own_environment(tmp_path, endpoint=None):
    """The caller's environment (the hub client's variables, proxies, the trust store) with
    folders of this test's own; the hub at `endpoint`, never through a proxy, when given, and
    then the caller's token kept from it."""
    dropped = ("HF_HOME", "HF_HUB_OFFLINE") + (("HF_TOKEN",) if endpoint is not None else ())
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k not in dropped}
    env.update(HOME=str(tmp_path / "home"), HF_HUB_CACHE=str(tmp_path / "hub"),
               XDG_CONFIG_HOME=str(tmp_path / "config"), XDG_DATA_HOME=str(tmp_path / "data"),
               XDG_STATE_HOME=str(tmp_path / "state"), XDG_DATA_DIRS=str(tmp_path / "none"))
    if endpoint is not None:
        env["HF_ENDPOINT"] = endpoint
        for name in ("no_proxy", "NO_PROXY"):
            env[name] = ",".join(filter(None, [env.get(name), "127.0.0.1", "localhost"]))
    return env


@pytest.fixture
def env(tmp_path, hub):
    return own_environment(tmp_path, hub.endpoint)


def run(env, *args, timeout=120, cwd=None):
    return subprocess.run([DICTATE_MODELS, *args], env=env, capture_output=True, text=True,
                          timeout=timeout, cwd=cwd)


def start(env, *args):
    return subprocess.Popen([DICTATE_MODELS, *args], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def choice_file(env):
    return pathlib.Path(env["XDG_CONFIG_HOME"]) / "dictate" / "model"


def repo_folder(env, repo):
    return pathlib.Path(env["HF_HUB_CACHE"]) / ("models--" + repo.replace("/", "--"))
