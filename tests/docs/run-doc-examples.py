#!/usr/bin/env python3
"""Runs every example command of the user documentation.

Every fenced block marked `sh` in README.md and docs/*.md is a list of
commands (a trailing backslash continues a line; `#` starts a comment).
Each command runs in bash, one after the other in document order, with the
built programs first on PATH and a fresh home folder (so `~/qv7-demo` is a
temporary folder), against the virtual board:

- `--virtual-board` gets the knob `no-pacing`, so an update takes seconds
  instead of minutes;
- `/dev/ttyUSB0` is the pseudo-terminal of a `qv7-virtual-board` started for
  the run.

A command must exit 0, or with the status its comment names (`# exit 14`).
Usage: run-doc-examples.py SOURCE_DIR BIN_DIR...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

DOCS = ["README.md"]
BLOCK = re.compile(r"^[ \t]*```sh[ \t]*\n(.*?)^[ \t]*```", re.M | re.S)
EXPECTED = re.compile(r"#\s*exit\s+(\d+)")


def commands(text):
    """The commands of every sh block: (command, expected exit status)."""
    for block in BLOCK.findall(text):
        pending = ""
        for line in block.splitlines():
            if line.rstrip().endswith("\\"):
                pending += line.rstrip()[:-1] + " "
                continue
            line = pending + line
            pending = ""
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            expected = EXPECTED.search(stripped)
            yield stripped, int(expected.group(1)) if expected else 0


def for_the_virtual_board(command, port):
    """The command as the test runs it: the real port is the virtual board's
    pseudo-terminal, and every built-in virtual board runs without pacing."""
    tokens = command.replace("/dev/ttyUSB0", port).split(" ")
    out = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t.startswith("--virtual-board="):
            out.append(t + ",no-pacing")
        elif t == "--virtual-board":
            following = tokens[i + 1] if i + 1 < len(tokens) else ""
            if following and not following.startswith("-") and following not in ("|", ">", ";", "&&", "||"):
                out.append(t)
                out.append(following + ",no-pacing")
                i += 1
            else:
                out.append("--virtual-board=no-pacing")
        else:
            out.append(t)
        i += 1
    return " ".join(out)


def main():
    source, bins = sys.argv[1], [os.path.abspath(b) for b in sys.argv[2:]]
    docs = DOCS + sorted("docs/" + f for f in os.listdir(os.path.join(source, "docs")) if f.endswith(".md"))
    home = tempfile.mkdtemp(prefix="qv7-doc-examples-")
    env = dict(os.environ, HOME=home, PATH=os.pathsep.join(bins + [os.environ.get("PATH", "")]))
    for var in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"):
        env.pop(var, None)
    board = subprocess.Popen([shutil.which("qv7-virtual-board", path=env["PATH"]), "no-pacing"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = board.stdout.readline().strip()
    failures, ran = 0, 0
    try:
        for doc in docs:
            with open(os.path.join(source, doc), encoding="utf-8") as f:
                text = f.read()
            for command, expected in commands(text):
                run = for_the_virtual_board(command, port)
                result = subprocess.run(["bash", "-o", "pipefail", "-c", run], cwd=home, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
                ran += 1
                status = "ok" if result.returncode == expected else "FAILED"
                print(f"{status}: {doc}: {command}  (exit {result.returncode}, expected {expected})")
                if result.returncode != expected:
                    failures += 1
                    print("    ran: " + run)
                    print("    " + result.stdout[-3000:].replace("\n", "\n    "))
    finally:
        board.terminate()
        board.wait()
        shutil.rmtree(home, ignore_errors=True)
    print(f"{ran} example commands, {failures} failed")
    return 1 if failures or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
