#!/usr/bin/env python3
"""Measures how well the time left that an update shows matches the real rest.

Runs one whole update of a virtual board with the demo release through
qv7flash-cli on a pseudo-terminal (so that it draws its progress line), reads
the time left the line shows ("stage k of n: NAME, m:ss left"; the windows
show the same estimate) and, once the update has ended, samples it every
5 seconds against the real rest of the run.

  scripts/measure-time-left.py BUILD_DIR builtin   # --virtual-board
  scripts/measure-time-left.py BUILD_DIR pty       # qv7-virtual-board on a pseudo-terminal, --port

Prints one row per sample (seconds since the start, stage, shown, real rest,
shown minus real) and a summary: the largest difference from the first
minute on, and the largest rise or fall of the shown value between two
samples beyond the 5 s that passed.
"""
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

STAGE = re.compile(rb"stage (\d+) of (\d+): ([^,|\r\n]+), (\d+):(\d\d) left")


def run(build, mode):
    cli = os.path.join(build, "cli", "qv7flash-cli")
    release = tempfile.mkdtemp(prefix="qv7-measure-")
    shutil.rmtree(release)
    shutil.copytree(os.path.join(build, "demo-release"), release)
    board = None
    args = [cli, "update", "--yes", "--app-dir", release]
    if mode == "pty":
        board = subprocess.Popen([os.path.join(build, "sim", "qv7-virtual-board")], stdout=subprocess.PIPE)
        port = board.stdout.readline().decode().strip().split()[-1]
        args += ["--port", port]
    else:
        args += ["--virtual-board"]

    pid, fd = pty.fork()
    if pid == 0:
        os.execv(cli, args)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 220, 0, 0))
    start = time.monotonic()
    shown = []  # (seconds since start, stage name, seconds left)
    pending = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        now = time.monotonic() - start
        pending += data
        for m in STAGE.finditer(pending):
            left = int(m.group(4)) * 60 + int(m.group(5))
            if not shown or shown[-1][1:] != (m.group(3).decode(), left):
                shown.append((now, m.group(3).decode(), left))
        pending = pending[-200:]
    end = time.monotonic() - start
    _, status = os.waitpid(pid, 0)
    if board:
        board.terminate()
        board.wait()
    shutil.rmtree(release, ignore_errors=True)
    return shown, end, os.waitstatus_to_exitcode(status)


def report(mode, shown, end, code):
    print(f"# {mode}: update exit status {code}, {end:.1f} s in all")
    print(f"{'t/s':>6} {'stage':<20} {'shown':>6} {'real':>6} {'diff':>6}")
    worst = 0.0
    worst_step = 0.0
    previous = None
    t = 5.0
    while t < end:
        seen = [s for s in shown if s[0] <= t]
        if seen:
            _, stage, left = seen[-1]
            real = end - t
            diff = left - real
            print(f"{t:6.0f} {stage:<20} {left:6d} {real:6.1f} {diff:+6.1f}")
            if t >= 60:
                worst = max(worst, abs(diff))
            if previous is not None:
                worst_step = max(worst_step, abs(previous - left - 5.0))
            previous = left
        t += 5.0
    print(f"# largest |shown - real| from the first minute on: {worst:.1f} s")
    print(f"# largest jump between samples (beyond the 5 s passed): {worst_step:.1f} s")


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("builtin", "pty"):
        print(__doc__, file=sys.stderr)
        return 2
    shown, end, code = run(sys.argv[1], sys.argv[2])
    report(sys.argv[2], shown, end, code)
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
