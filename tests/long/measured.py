"""What the kernel says about a running process, and the protocol check for long stdouts.

Memory is read from /proc/<pid>/status: VmRSS (resident now) and VmHWM (the peak so far). Both
belong to the process image since its exec, so unlike the ru_maxrss of wait4 they do not count the
test's own Python, which the child was forked from.

A long stdout holds hundreds of thousands of lines, most of them the same few level lines, so each
distinct line is validated once against the schema.
"""

import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "packaging"))
from protocol_lines import line_problems  # noqa: E402

SANITIZER = os.environ.get("DICTATE_SANITIZER", "")
TICKS = os.sysconf("SC_CLK_TCK")


def memory_kib(pid):
    """(resident now, peak resident so far) in KiB."""
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values["VmRSS"], values["VmHWM"]


def cpu_seconds(pid):
    """User and system CPU time the process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        # The command name may hold spaces; the fields after it are plain numbers.
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def assert_protocol_stdout(stdout):
    """Every line is a sound protocol line, the stdout ends with a line feed, and `ended` is the
    last line and the only one."""
    assert stdout.endswith(b"\n"), stdout[-200:]
    lines = stdout.split(b"\n")[:-1]
    assert lines, "no output"
    for line in set(lines):
        problems = line_problems(line)
        assert not problems, f"{line!r}: {problems}"
    assert lines[-1] == b'{"type":"ended"}', lines[-3:]
    assert lines.count(b'{"type":"ended"}') == 1
