#!/usr/bin/env python3
"""Start-up time to the first frame and peak memory of mlkapp on a pseudo-terminal.

Usage: bench/startup_and_memory.py build/bench/src/shell/mlkapp [runs]

Each run starts the program on a fresh 80 x 25 pseudo-terminal, times the first
output byte from the fork (so the figure includes fork and exec), lets it run
through its start-up fades, reads its peak resident set (VmHWM) and ends it
with SIGTERM.
"""
import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import sys
import termios
import time


def one_run(path):
    started = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(path, [path], {"TERM": "xterm-256color", "COLORTERM": "truecolor"})
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    first_frame = None
    while time.monotonic() - started < 2.0:  # past the start-up fade pair
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            os.read(fd, 65536)
            if first_frame is None:
                first_frame = time.monotonic() - started
    with open(f"/proc/{pid}/status") as status:
        peak_kib = next(int(line.split()[1]) for line in status if line.startswith("VmHWM"))
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    os.close(fd)
    return first_frame * 1000, peak_kib


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    results = [one_run(path) for _ in range(runs)]
    firsts = [first for first, _ in results]
    print(f"first frame after fork: mean {statistics.mean(firsts):.2f} ms, "
          f"worst {max(firsts):.2f} ms over {runs} runs")
    print(f"peak resident memory (VmHWM): {max(peak for _, peak in results)} KiB")


if __name__ == "__main__":
    main()
