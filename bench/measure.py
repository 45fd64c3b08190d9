#!/usr/bin/python3
"""Runs one command and prints what it cost: wall seconds, processor
seconds (user and system, all threads), peak resident memory in MB and, with --watch FOLDER, the seconds until a file the command
holds open in FOLDER first has bytes on disk (a report's PDF has no name
until it is finished, so it is found through /proc). Output is "-" where
nothing was seen.

    measure.py [--watch FOLDER] [--log FILE] -- COMMAND...
    -> seconds=1.234 cpu=1.530 peak_mb=25.1 first_output=0.210
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as listed:
            return [int(child) for child in listed.read().split()]
    except OSError:
        return []


def bytes_on_disk(pid, folder):
    """Whether a regular file `pid` holds open in `folder` has any bytes."""
    fds = f"/proc/{pid}/fd"
    try:
        names = os.listdir(fds)
    except OSError:
        return False
    for name in names:
        try:
            target = os.readlink(os.path.join(fds, name))
            if not target.startswith(folder + "/"):
                continue
            if os.stat(os.path.join(fds, name)).st_size > 0:
                return True
        except OSError:
            continue
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--watch")
    parser.add_argument("--log", default=os.devnull)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    folder = os.path.realpath(args.watch) if args.watch else None

    with open(args.log, "wb") as log, tempfile.NamedTemporaryFile("r") as rss:
        start = time.perf_counter()
        # GNU time measures the peak: a child of this process would count
        # the interpreter's pages it started with. The processor time is
        # the kernel's, to the microsecond (GNU time shows hundredths), for
        # GNU time and the command it waited for.
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss.name] + command,
                                 stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        first = None
        # Polled every few milliseconds: finer than any figure shown.
        while True:
            done, status, usage = os.wait4(child.pid, os.WNOHANG if folder else 0)
            if done:
                break
            if first is None and any(bytes_on_disk(pid, folder) for pid in children(child.pid)):
                first = time.perf_counter() - start
            time.sleep(0.003 if first is None else 0.02)
        seconds = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        peak = rss.read().split()[-1]
    code = child.returncode
    if code != 0:
        sys.stderr.write(f"measure.py: exit status {code}: {' '.join(command)[:300]}\n")
        return 1
    shown = "-" if first is None else f"{first:.3f}"
    print(f"seconds={seconds:.3f} cpu={usage.ru_utime + usage.ru_stime:.3f} peak_mb={int(peak) / 1024:.1f} first_output={shown}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
