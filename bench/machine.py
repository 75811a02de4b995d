"""Where and on what a table was measured."""

import datetime
import os
import platform
import subprocess


def _output(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=10).stdout.strip()
    except OSError:
        return ""


def _cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine()


def _version(package):
    return _output(["dpkg-query", "-W", "-f=${Version}", package]) or "?"


def describe(repo):
    commit = _output(["git", "-C", str(repo), "rev-parse", "--short", "HEAD"])
    dirty = _output(["git", "-C", str(repo), "status", "--porcelain", "--untracked-files=no"])
    return (f"{datetime.date.today().isoformat()}, {os.cpu_count()} cores ({_cpu_model()}), "
            f"Linux {platform.release()}, pulseaudio {_version('pulseaudio')}, pocketsphinx "
            f"{_version('pocketsphinx')}, dictate at {commit}{' with local changes' if dirty else ''}")
