#!/usr/bin/env python3
"""Start-up time to the first frame and peak memory of mlkapp on a pseudo-terminal.

Usage: bench/startup_and_memory.py build/bench/src/shell/mlkapp [runs]

Each run starts the program on a fresh 80 x 25 pseudo-terminal, times the first
frame (the first synchronized update) from the fork, so the figure includes
fork, exec and the start-up probe, lets it run through its start-up fades,
reads its peak resident set (VmHWM) and ends it with SIGTERM. The pty answers
the probe's DA1 request as a terminal does; a second set of runs answers
nothing, so the probe waits out its bound.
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


def one_run(path, answer_device_attributes):
    started = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(path, [path], {"TERM": "xterm-256color", "COLORTERM": "truecolor"})
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    first_frame = None
    seen = b""
    answered = False
    while time.monotonic() - started < 2.5:  # past the start-up fade pair
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            seen = (seen + os.read(fd, 65536))[-65536:]
            if answer_device_attributes and not answered and b"\x1b[c" in seen:
                os.write(fd, b"\x1b[?62;22c")
                answered = True
            if first_frame is None and b"\x1b[?2026h" in seen:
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
    for answering, what in ((True, "DA1 answered"), (False, "a silent terminal")):
        results = [one_run(path, answering) for _ in range(runs)]
        firsts = [first for first, _ in results]
        print(f"first frame after fork, {what}: mean {statistics.mean(firsts):.2f} ms, "
              f"worst {max(firsts):.2f} ms over {runs} runs")
        print(f"peak resident memory (VmHWM): {max(peak for _, peak in results)} KiB")


if __name__ == "__main__":
    main()
