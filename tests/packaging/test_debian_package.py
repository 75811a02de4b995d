"""The Debian package that `cpack -G DEB` builds, installed by dpkg into a throwaway root."""

import gzip
import json
import os
import pathlib
import re
import subprocess
import sys
import threading

import jsonschema
import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))
from pulse_server import PulseServer, silence  # noqa: E402

CPACK = os.environ.get("DICTATE_CPACK", "")
CPACK_CONFIG = os.environ.get("DICTATE_CPACK_CONFIG", "")
GOFORWARD = "/usr/share/pocketsphinx/test/data/goforward.raw"
MODEL = pathlib.Path("/usr/share/pocketsphinx/model/en-us")
# A package of Neovim's own in the system's site folder, which Neovim loads at start-up.
NVIM_PLUGIN = "/usr/share/nvim/site/pack/dictate/start/dictate"


def run(*command, **kwargs):
    done = subprocess.run(command, capture_output=True, timeout=120, **kwargs)
    assert done.returncode == 0, f"{command}:\n{done.stderr.decode(errors='replace')}"
    return done


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    assert os.access(CPACK, os.X_OK) and os.path.isfile(CPACK_CONFIG), (
        "set DICTATE_CPACK to cpack and DICTATE_CPACK_CONFIG to the build's CPackConfig.cmake"
    )
    out = tmp_path_factory.mktemp("package")
    run(CPACK, "-G", "DEB", "--config", CPACK_CONFIG, "-B", str(out))
    [deb] = out.glob("*.deb")
    return deb


@pytest.fixture(scope="module")
def root(package, tmp_path_factory):
    """A root holding nothing but an empty dpkg database, with the package installed into it."""
    root = tmp_path_factory.mktemp("root")
    database = root / "var" / "lib" / "dpkg"
    (database / "info").mkdir(parents=True)
    (database / "updates").mkdir()
    (database / "status").touch()
    # The libraries are the host's; the root only has to take the package's own files.
    run("dpkg", f"--root={root}", "--force-depends", "--force-not-root", "-i", str(package))
    return root


def depends(package):
    field = run("dpkg-deb", "-f", str(package), "Depends").stdout.decode().strip()
    clauses = [clause.strip() for clause in field.split(",")]
    parsed = [re.fullmatch(r"(\S+)(?: \((\S+) (\S+)\))?", clause) for clause in clauses]
    assert all(parsed), field
    return [match.groups() for match in parsed]


@pytest.mark.parametrize(
    "wanted",
    [r"libpulse0", r"libpocketsphinx\d+", r"pocketsphinx-en-us", r"libutf8proc\d+", r"libopenblas0"],
)
def test_depends_on_runtime_package(package, wanted):
    names = [name for name, _, _ in depends(package)]
    assert any(re.fullmatch(wanted, name) for name in names), names


def test_depends_only_on_runtime_packages_this_system_satisfies(package):
    for name, relation, version in depends(package):
        assert not name.endswith("-dev"), name
        installed = run("dpkg-query", "-W", "-f=${Version}", name).stdout.decode()
        if relation:
            run("dpkg", "--compare-versions", installed, relation, version)


def test_lintian_finds_no_errors_or_warnings(package):
    done = subprocess.run(["lintian", "--fail-on", "error,warning", "--no-tag-display-limit",
                           str(package)], capture_output=True, timeout=300)
    tags = [line for line in done.stdout.decode().splitlines() if line.startswith(("E:", "W:"))]
    assert (done.returncode, tags) == (0, []), done.stdout.decode() + done.stderr.decode()


def test_changelog_names_the_package_version(package):
    changelog = pathlib.Path(__file__).resolve().parents[2] / "packaging" / "changelog"
    latest = run("dpkg-parsechangelog", "-l", str(changelog), "-S", "Version").stdout
    version = run("dpkg-deb", "-f", str(package), "Version").stdout
    assert latest.decode().strip() == version.decode().strip()


def test_installs_programs_manual_pages_schemas_and_examples(root):
    files = (root / "var/lib/dpkg/info/dictate.list").read_text().split()
    for path in [
        "/usr/bin/dictate",
        "/usr/bin/dictate-models",
        "/usr/bin/dictate-scripted",
        "/usr/libexec/dictate/dictate-model-check",
        "/usr/share/man/man1/dictate.1.gz",
        "/usr/share/man/man1/dictate-models.1.gz",
        "/usr/share/man/man1/dictate-scripted.1.gz",
        "/usr/share/doc/dictate/copyright",
        "/usr/share/doc/dictate/changelog.gz",
        "/usr/share/doc/dictate/protocol.schema.json",
        "/usr/share/doc/dictate/models.schema.json",
        "/usr/share/doc/dictate/scripted-world.md",
        "/usr/share/doc/dictate/scenario.schema.json",
        "/usr/share/doc/dictate/examples/dictate_client.py",
        "/usr/share/doc/dictate/examples/dictate_client.mjs",
        f"{NVIM_PLUGIN}/plugin/dictate.lua",
        f"{NVIM_PLUGIN}/lua/dictate/init.lua",
        f"{NVIM_PLUGIN}/lua/dictate/health.lua",
        f"{NVIM_PLUGIN}/doc/dictate.txt",
        f"{NVIM_PLUGIN}/doc/tags",
    ]:
        assert path in files
        assert (root / path.lstrip("/")).is_file()


def test_installed_models_program_lists_offline(root, tmp_path):
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "HF_HUB_OFFLINE": "1",
           "HF_HUB_CACHE": str(tmp_path / "hub"), "XDG_CONFIG_HOME": str(tmp_path / "config")}
    done = run(root / "usr/bin/dictate-models", "list", "--json", env=env)
    schema = json.loads((root / "usr/share/doc/dictate/models.schema.json").read_text())
    models = json.loads(done.stdout)
    jsonschema.Draft202012Validator(schema).validate(models)
    assert "openai/whisper-base" in [model["id"] for model in models]


def test_neovim_finds_the_installed_plugin_and_its_help(root, tmp_path):
    """With the root's site folder where the system's is, and no configuration of the user's."""
    site = root / "usr/share/nvim/site"
    done = subprocess.run(
        ["nvim", "--headless", "-u", "NORC", "-i", "NONE", "-n",
         "--cmd", f"set packpath^={site} runtimepath^={site}",
         "-c", "help :DictateStart",
         "-c", "lua io.stdout:write(vim.fn.exists(':DictateStart') .. ' ' .. vim.fn.expand('%:p'))",
         "-c", "qall!"],
        env={**os.environ, "XDG_CONFIG_HOME": str(tmp_path), "XDG_DATA_HOME": str(tmp_path)},
        stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    assert done.stdout.decode() == f"2 {root}{NVIM_PLUGIN}/doc/dictate.txt"


def test_installed_scripted_world_runs_a_scenario(root, tmp_path):
    session = {"stdinClosesAt": 1,
               "events": [{"at": 0.5, "result": {"text": "hello", "isFinal": True}}]}
    schema = json.loads((root / "usr/share/doc/dictate/scenario.schema.json").read_text())
    jsonschema.Draft202012Validator(schema).validate(session)
    scenario = tmp_path / "scenario.json"
    scenario.write_text(json.dumps(session))
    done = subprocess.run([root / "usr/bin/dictate-scripted", "listen", "en-US"],
                          env={"DICTATE_SCENARIO": str(scenario)}, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=20)
    events = [json.loads(line) for line in done.stdout.splitlines()]
    assert (done.returncode, done.stderr) == (0, b"")
    assert [e["type"] for e in events] == ["listening", "text", "ended"]


def no_server_env(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PULSE_", "XDG_"))}
    env.update(HOME=str(home), XDG_RUNTIME_DIR=str(home), PULSE_SERVER=f"unix:{home}/none")
    return env


def test_installed_list_without_audio_server(root, tmp_path):
    done = subprocess.run(
        [root / "usr/bin/dictate", "list"],
        env=no_server_env(tmp_path),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=20,
    )
    assert (done.returncode, done.stdout, done.stderr) == (0, b"[]\n", b"")


@pytest.mark.parametrize("arguments", [[], ["LIST"], [" list"], ["listen"], ["--help"]])
def test_installed_rejects_bad_command_line_silently(root, tmp_path, arguments):
    done = subprocess.run(
        [root / "usr/bin/dictate", *arguments],
        env=no_server_env(tmp_path),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=20,
    )
    assert (done.returncode, done.stdout, done.stderr) == (64, b"", b"")


def install_model(data_home, locale):
    """A model folder for `locale` of links to the en-US model's files."""
    folder = data_home / "dictate" / "models" / locale
    (folder / "acoustic-model").mkdir(parents=True)
    for part in (MODEL / "en-us").iterdir():
        (folder / "acoustic-model" / part.name).symlink_to(part)
    (folder / "language-model.lm.bin").symlink_to(MODEL / "en-us.lm.bin")
    (folder / "dictionary.dict").symlink_to(MODEL / "cmudict-en-us.dict")


def test_installed_listen_runs_its_model_check(root, tmp_path):
    """A model of the user's passes its trial, and speech is heard, only when the installed
    program finds and runs the installed helper; without it the session ends `failed`."""
    install_model(tmp_path / "data", "xx-XX")
    server = PulseServer()
    try:
        mic = server.add_microphone("mic", "Virtual Mic")
        server.set_default_source("mic")
        env = dict(server.env, XDG_DATA_HOME=str(tmp_path / "data"),
                   XDG_DATA_DIRS=str(tmp_path / "none"))
        with subprocess.Popen([root / "usr/bin/dictate", "listen", "xx-XX"], env=env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) as process:
            # Should neither come, the closed input ends the session.
            timer = threading.Timer(30, process.stdin.close)
            timer.start()
            events = []
            for line in process.stdout:
                events.append(json.loads(line))
                if events[-1]["type"] == "listening":
                    mic.play(pathlib.Path(GOFORWARD).read_bytes() + silence(1.5))
                if events[-1].get("isSettled") or events[-1]["type"] == "problem":
                    break
            timer.cancel()
            process.stdin.close()
            process.wait(timeout=20)
            assert process.stderr.read() == b""
    finally:
        server.stop()
    assert [e["text"] for e in events if e.get("isSettled")] == ["Go forward ten meters"]


def test_installed_manual_page_renders_and_names_every_problem_code(root):
    source = gzip.decompress((root / "usr/share/man/man1/dictate.1.gz").read_bytes())
    rendered = run("groff", "-man", "-ww", "-Tutf8", "-P-c", "-P-b", "-P-u", input=source)
    assert rendered.stderr == b""
    text = rendered.stdout.decode()
    schema = json.loads((root / "usr/share/doc/dictate/protocol.schema.json").read_text())
    for code in schema["$defs"]["problemCode"]["enum"]:
        assert re.search(rf"^\s+{code}\b", text, re.MULTILINE), code
