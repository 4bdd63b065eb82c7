#!/usr/bin/env python3
"""The palette fades on a real xterm, under Xvfb.

xterm draws mlkapp --fades=palette at the top left of a virtual screen;
screenshots (xwd) are sampled at the centre of known cells. While the menu
fades in, the lit menu item's background passes through levels between
black and the DAC's light grey; at rest it is exactly the DAC's light grey
(#aaaaaa), which with TERM=xterm only the palette route can show (the 16
colours give xterm's own #e5e5e5, the 256 the nearest #a8a8a8); and once
mlkapp has ended on SIGTERM, the cells it left show xterm's own colours again.

Usage: xterm_palette_test.py MLKAPP
"""

import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

# xterm's default geometry with the "fixed" font: a 1-pixel window border
# and a 2-pixel inner border, cells of 6 x 13 pixels.
ORIGIN = 3
CELL_WIDTH, CELL_HEIGHT = 6, 13
DAC_LIGHT_GREY = 0xAAAAAA  # text colour 7 as the VGA's default DAC has it
TIMEOUT_S = 20


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def screenshot(display):
    """The root window as a function of (x, y) to 0xRRGGBB."""
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                          check=True, capture_output=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, byte_order, bits_per_pixel = fields[0], fields[7], fields[11]
    bytes_per_line, colour_entries = fields[12], fields[19]
    if bits_per_pixel != 32:
        fail(f"expected 32 bits a pixel, got {bits_per_pixel}")
    pixels = header_size + colour_entries * 12
    order = "<I" if byte_order == 0 else ">I"

    def pixel(x, y):
        at = pixels + y * bytes_per_line + x * 4
        return struct.unpack(order, data[at:at + 4])[0] & 0xFFFFFF
    return pixel


def cell_colour(display, column, row):
    """The colour at the centre of a cell (1-based), a blank's background."""
    pixel = screenshot(display)
    return pixel(ORIGIN + (column - 1) * CELL_WIDTH + CELL_WIDTH // 2,
                 ORIGIN + (row - 1) * CELL_HEIGHT + CELL_HEIGHT // 2)


def wait_for(condition, what):
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    fail("timed out waiting for " + what)


def main():
    mlkapp = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as scratch:
        display_pipe = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(display_pipe[1]), "-screen", "0", "800x600x24",
             "-nolisten", "tcp"], pass_fds=[display_pipe[1]], stderr=subprocess.DEVNULL)
        os.close(display_pipe[1])
        display = ":" + os.read(display_pipe[0], 16).decode().strip()
        xterm = None
        try:
            go, pid_file = os.path.join(scratch, "go"), os.path.join(scratch, "pid")
            # Two blanks in colour 7 and two in colour 4 first, so the test
            # knows the terminal's own colours and that it reads the right
            # cells; then mlkapp in the same terminal.
            script = (f"printf '\\033[47m  \\033[44m  \\033[m'; "
                      f"while [ ! -e {go} ]; do sleep 0.02; done; "
                      f"echo $$ > {pid_file}; exec {mlkapp} --fades=palette")
            environment = dict(os.environ, DISPLAY=display)
            xterm = subprocess.Popen(
                ["xterm", "-geometry", "80x25+0+0", "-hold", "-e", "sh", "-c", script],
                env=environment, cwd=scratch, stderr=subprocess.DEVNULL)
            wait_for(lambda: cell_colour(display, 3, 1) != cell_colour(display, 1, 1),
                     "the calibration cells")
            own_grey = cell_colour(display, 1, 1)
            own_blue = cell_colour(display, 3, 1)
            if own_grey == DAC_LIGHT_GREY:
                fail("xterm's own colour 7 is the DAC's: the test could not tell them apart")
            print(f"xterm's own colours: 7 #{own_grey:06x}, 4 #{own_blue:06x}")

            open(go, "w").close()
            # The menu fades in: the lit item's background at column 4, row 1.
            levels = set()

            def lit():
                colour = cell_colour(display, 4, 1)
                if colour not in (0, own_grey, own_blue):
                    levels.add(colour)
                return colour == DAC_LIGHT_GREY
            wait_for(lit, "the menu lit in the DAC's light grey")
            between = sorted(level for level in levels if level != DAC_LIGHT_GREY)
            print("levels seen during the fade:", ", ".join(f"#{c:06x}" for c in between))
            if not between:
                fail("no level between black and light grey was seen: no palette fade")
            for level in between:
                red, green, blue = level >> 16, (level >> 8) & 0xFF, level & 0xFF
                if not (red == green == blue and 0 < red < 0xAA):
                    fail(f"#{level:06x} is no step of a fade to light grey")

            wait_for(lambda: os.path.exists(pid_file) and open(pid_file).read().strip(),
                     "mlkapp's process id")
            pid = int(open(pid_file).read())
            os.kill(pid, signal.SIGTERM)
            # The picture stays on the held terminal; its colours are xterm's again.
            wait_for(lambda: cell_colour(display, 4, 1) == own_grey,
                     f"xterm's own colour 7 (#{own_grey:06x}) back after the end")
            print("after the end the lit item shows xterm's own colour 7 again")
        finally:
            if xterm is not None:
                xterm.kill()
                xterm.wait()
            xvfb.kill()
            xvfb.wait()
    print("PASS")


if __name__ == "__main__":
    main()
