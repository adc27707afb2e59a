#!/usr/bin/env python3
"""Runs a command and writes "wall_s user_s sys_s maxrss_kb" of it to a file, as
/usr/bin/time -f '%e %U %S %M' does, but with the kernel's microseconds instead of
hundredths: on a 20 s run a hundredth is half a percent of the CPU figure.

Usage: bench/rusage.py OUT_FILE CMD [ARGS...]   (exits with the command's status)
"""
import os
import subprocess
import sys
import time

out, cmd = sys.argv[1], sys.argv[2:]
start = time.monotonic()
child = subprocess.Popen(cmd)
_, status, usage = os.wait4(child.pid, 0)
wall = time.monotonic() - start
with open(out, "w") as f:
    f.write(f"{wall:.3f} {usage.ru_utime:.6f} {usage.ru_stime:.6f} {usage.ru_maxrss}\n")
sys.exit(os.waitstatus_to_exitcode(status))
