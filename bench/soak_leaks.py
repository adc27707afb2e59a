#!/usr/bin/env python3
"""What a heaptrack recording of the Java soak left unfreed at the end, and how much of it
our libraries asked for.

Usage: soak_leaks.py RECORDING.zst [--top N]

LeakSanitizer cannot run inside the JVM, which frees little of its own at exit, so this
reads heaptrack's list of allocations never freed (heaptrack_print --print-leaks) and
charges each to "ours" when a frame of its backtrace lies in one of our libraries
(libnplayer*.so) or in a source file under the repository's jni/ or platform/ folders;
everything else is the VM's, the C and C++ runtimes', FFmpeg's or Mesa's own. Memory that
our code keeps for the process's life (a once-made table) shows here too, so the verdict
comes from two runs of different lengths: a leak grows with the cycles, a one-off does not.
Prints the totals and our largest entries with their innermost frame of ours; an entry's
count is of all the allocations made along its backtrace, most of them freed.
"""

import argparse
import re
import subprocess
import sys

UNITS = {"B": 1, "K": 1e3, "M": 1e6, "G": 1e9}
HEADER = re.compile(r"^([\d.]+)([BKMG]) leaked over (\d+) calls from")
OURS_LIBRARY = re.compile(r"\bin \S*/libnplayer[\w-]*\.so")
OURS_SOURCE = re.compile(r"\bat \S*/(jni|platform)/\S+:\d+")


def blocks(text):
    """(bytes, calls, frame lines) per leaked-allocation entry."""
    entry = None
    for line in text.splitlines():
        match = HEADER.match(line)
        if match:
            if entry:
                yield entry
            entry = (float(match.group(1)) * UNITS[match.group(2)], int(match.group(3)), [])
        elif entry and line.strip():
            entry[2].append(line.strip())
        elif entry and not line.strip():
            yield entry
            entry = None
    if entry:
        yield entry


def innermost_ours(frames):
    for i, line in enumerate(frames):
        if OURS_LIBRARY.search(line) or OURS_SOURCE.search(line):
            # The function name is the line before its "at"/"in" lines.
            j = i
            while j > 0 and (frames[j].startswith("at ") or frames[j].startswith("in ")):
                j -= 1
            return frames[j] + " " + line
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("--top", type=int, default=8)
    args = parser.parse_args()
    text = subprocess.run(["heaptrack_print", "-f", args.recording, "-l", "1", "-p", "0", "-a", "0", "-T", "0",
                           "-m", "0", "-n", "100000"],
                          check=True, capture_output=True, text=True).stdout
    total_bytes = total_calls = ours_bytes = ours_calls = 0
    ours = []
    for size, calls, frames in blocks(text):
        total_bytes += size
        total_calls += calls
        where = innermost_ours(frames)
        if where:
            ours_bytes += size
            ours_calls += calls
            ours.append((size, calls, where))
    # heaptrack counts every call of a backtrace that left something unfreed, most of which
    # were freed: the bytes are what stayed.
    print(f"soak leaks: unfreed at exit: {total_bytes / 1e3:.1f} kB from backtraces of {total_calls} allocations; "
          f"under our libraries' frames: {ours_bytes / 1e3:.1f} kB from backtraces of {ours_calls}")
    for size, calls, where in sorted(ours, reverse=True)[:args.top]:
        print(f"soak leaks:   {size / 1e3:8.1f} kB unfreed of {calls:6d} allocations under {where}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
