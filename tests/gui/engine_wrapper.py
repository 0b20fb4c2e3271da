#!/usr/bin/env python3
# Tarvok: runs the engine for xboard, passes xboard's interrupts on to it, and appends
# "pid status" to the log named first when it ends, so that a crash is told from a slow engine.
import signal
import subprocess
import sys


def main():
    log, command = sys.argv[1], sys.argv[2:]
    child = None

    def forward(signum, _frame):
        if child is not None and child.poll() is None:
            child.send_signal(signum)

    # Caught here, so the engine starts with the default actions, as under xboard itself.
    signal.signal(signal.SIGINT, forward)
    signal.signal(signal.SIGTERM, forward)
    child = subprocess.Popen(command)
    code = child.wait()
    status = 128 - code if code < 0 else code  # a signal N counts as 128 + N, as in a shell
    with open(log, "a") as f:
        f.write(f"{child.pid} {status}\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
