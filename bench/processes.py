"""Timing and resource use of whole processes: wall time, CPU time, peak memory."""

import dataclasses
import os
import subprocess
import time

TICKS = os.sysconf("SC_CLK_TCK")


@dataclasses.dataclass
class Usage:
    wall: float  # seconds, spawn to reaped
    cpu: float  # user + system seconds, with every child it waited for
    max_rss_kb: int  # the largest of the process and the children it waited for
    stdout: bytes = b""
    status: int = 0


def reap(process, started):
    """Waits for a Popen child with wait4, for its resource use."""
    _, status, rusage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return Usage(wall=time.monotonic() - started, cpu=rusage.ru_utime + rusage.ru_stime,
                 max_rss_kb=rusage.ru_maxrss, status=process.returncode)


def run(argv, env=None, timeout=120):
    """Runs to its end with stdin empty; stdout is kept, stderr thrown away."""
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    stdout = process.stdout.read()
    process.stdout.close()
    usage = reap(process, started)
    usage.stdout = stdout
    if time.monotonic() - started > timeout:
        raise RuntimeError(f"{argv[0]} took longer than {timeout} s")
    return usage


def time_to_first_byte(argv, env, stdin=subprocess.PIPE):
    """Seconds from just before the spawn to the first byte on its stdout, and the process, still
    running, for the caller to end. The clock starts before fork so that both sides of a
    comparison pay the same spawn."""
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    first = os.read(process.stdout.fileno(), 1)
    elapsed = time.monotonic() - started
    return (elapsed if first else None), process


def end(process):
    """Kills a process we started, by its own pid, and reaps it."""
    if process.poll() is None:
        process.kill()
    process.wait()
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream:
            stream.close()


def cpu_seconds(pid):
    """User + system time of a running process (all its threads), from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of stat; fields[0] here is field 3.
    return (int(fields[11]) + int(fields[12])) / TICKS


def status_kb(pid, *keys):
    """The sizes in kB that /proc/PID/status gives for `keys` (VmRSS, VmHWM, RssAnon, ...), by
    key; a key it lacks is left out."""
    found = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in keys:
                found[key] = int(rest.split()[0])
    return found


def peak_rss_kb(pid):
    """VmHWM of a running process: the most resident memory it has had."""
    return status_kb(pid, "VmHWM").get("VmHWM")
