#!/usr/bin/env python3
"""in_pty.py COMMAND...: runs COMMAND with a pseudo-terminal as its standard
input, output and error, copies what it prints without the terminal's control
sequences (cursor moves become spaces), and exits with its status.
Wine gives a program a console only when it starts on a terminal, so a
Windows console test runs under Wine through this."""
import os
import pty
import re
import select
import subprocess
import sys

main, terminal = pty.openpty()
child = subprocess.Popen(sys.argv[1:], stdin=terminal, stdout=terminal, stderr=terminal)
os.close(terminal)
output = b""
while True:
    ready, _, _ = select.select([main], [], [], 120)
    if not ready:
        child.kill()
        break
    try:
        data = os.read(main, 65536)
    except OSError:  # the child has closed the terminal
        break
    if not data:
        break
    output += data
output = re.sub(rb"\x1b\[(\d*)C", lambda forward: b" " * int(forward.group(1) or 1), output)
output = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b", b"", output)
sys.stdout.buffer.write(output.replace(b"\r", b""))
sys.stdout.flush()
sys.exit(child.wait())
