#!/usr/bin/env python3
"""Counts allocation calls in a heaptrack recording by who asked for them.

Usage: heaptrack_attribution.py RECORDING REPO_ROOT --window NAME:FROM:TO [--window ...]
                                [--packets-per-s N]
  FROM and TO are seconds since the process started; a TO of 0 or below counts back from
  the end of the recording.

Reads heaptrack's own recording (compressed text: strings, instruction pointers with
their inlined frames, a tree of traces, allocation records and a clock line every few ms),
so that calls can be counted in time windows of steady playback, without the start-up of
the process and the prepare, and without the tear-down.

Each allocation is charged to one of:
  own:<area>     our code asked for the memory itself: the innermost frame from a file of
                 the repository called the allocator directly, or through an FFmpeg memory
                 function (av_malloc, av_packet_ref, av_dict_set, ...). <area> is the first
                 folder of that file: jni (the engine), platform (the stand-in audio device
                 and EGL surface), tools (the nplayer command's own statistics).
  ffmpeg         FFmpeg allocated while doing work we asked of it (av_read_frame,
                 avcodec_send_packet, sws_scale, ...).
  other          anything else: the loader, libc, libstdc++ outside our calls, other libraries.

Prints a table: per category and window, calls per second (and per packet), then the
busiest own sites per window and the whole-run totals.
"""

import argparse
import collections
import gzip
import re
import subprocess
import sys

# Libraries whose exported memory functions only hand out memory: a call of our code that
# ends in one of them is our allocation, not work done by the library.
FFMPEG_MODULE = re.compile(r"/lib(avformat|avcodec|avutil|swscale|swresample)\.so")
FFMPEG_MEMORY_API = re.compile(
    r"^av_(malloc|mallocz|calloc|realloc|realloc_f|reallocp|malloc_array|mallocz_array|"
    r"realloc_array|reallocp_array|fast_malloc|fast_mallocz|fast_realloc|strdup|strndup|"
    r"memdup|dynarray_add|dynarray_add_nofree|buffer_\w+|packet_\w+|frame_\w+|"
    r"new_packet|grow_packet|shrink_packet|dup_packet|dict_\w+)$")
# Frames that only pass an allocation on (the C and C++ allocators and their helpers).
ALLOCATOR_MODULE = re.compile(r"/(libc\.so|libstdc\+\+\.so|ld-linux[^/]*\.so|libheaptrack)")
# C++ library code inlined into our functions (containers growing, operator new).
CXX_LIBRARY = re.compile(r"^(std::|__gnu_cxx::|operator new|void std::|\S+ std::)")
CXX_HEADER = "/include/c++/"
# Own sites printed per window, busiest first.
TOP_SITES = 4
CATEGORIES = ["own:jni", "own:platform", "own:tools", "ffmpeg", "other"]


def recording_lines(path):
    """heaptrack compresses with zstd when the zstd command is there, else with gzip."""
    if path.endswith(".gz"):
        with gzip.open(path, "rt", errors="replace") as lines:
            yield from lines
        return
    stream = subprocess.Popen(["zstd", "-dc", path], stdout=subprocess.PIPE, text=True,
                              errors="replace")
    yield from stream.stdout
    if stream.wait() != 0:
        sys.exit(f"heaptrack_attribution: cannot decompress {path}")


class Recording:
    """The parts of a heaptrack recording needed to attribute allocations in time."""

    def __init__(self, path):
        self.strings = [""]          # 1-based
        self.ips = [None]            # 1-based: (module, [(function, file), ...] innermost first)
        self.parents = [0]           # 1-based trace -> parent trace, 0 the root
        self.trace_ips = [0]         # 1-based trace -> ip index
        self.alloc_traces = []       # 0-based allocation record -> trace index
        self.events = []             # (time_ms, allocation record index) per allocation call
        self._read(path)

    def _read(self, path):
        now_ms = 0
        for line in recording_lines(path):
            kind = line[:1]
            if kind == "+":
                self.events.append((now_ms, int(line[2:], 16)))
            elif kind == "c":
                now_ms = int(line[2:], 16)
            elif kind == "s":
                # "s <length hex> <text>": the text may hold spaces.
                _, _, rest = line.rstrip("\n").partition(" ")
                _, _, text = rest.partition(" ")
                self.strings.append(text)
            elif kind == "i":
                self._read_ip(line.split())
            elif kind == "t":
                fields = line.split()
                self.trace_ips.append(int(fields[1], 16))
                self.parents.append(int(fields[2], 16))
            elif kind == "a":
                fields = line.split()
                self.alloc_traces.append(int(fields[2], 16))
        self.end_ms = now_ms

    def _read_ip(self, fields):
        module = self.string(int(fields[2], 16)) if len(fields) > 2 else ""
        frames = []
        rest = fields[3:]
        # The first frame has a function and optionally a file and line; inlined frames that
        # follow always have all three.
        if rest:
            function = self.string(int(rest[0], 16))
            file = self.string(int(rest[1], 16)) if len(rest) >= 3 else ""
            frames.append((function, file))
            rest = rest[3:]
            while len(rest) >= 3:
                frames.append((self.string(int(rest[0], 16)), self.string(int(rest[1], 16))))
                rest = rest[3:]
        self.ips.append((module, frames or [("", "")]))

    def string(self, index):
        return self.strings[index] if 0 < index < len(self.strings) else ""

    def frames(self, trace):
        """(module, function, file) from the allocation call outwards."""
        while trace > 0:
            module, inlined = self.ips[self.trace_ips[trace]]
            for function, file in inlined:
                yield module, function, file
            trace = self.parents[trace]


class Attribution:
    def __init__(self, recording, repo_root):
        self.recording = recording
        self.repo = repo_root.rstrip("/") + "/"
        self.cache = {}

    def area(self, file):
        at = file.find(self.repo)
        if at < 0:
            return None
        return file[at + len(self.repo):].split("/", 1)[0]

    def charge(self, trace):
        """(category, own site or None) of one allocation trace."""
        if trace not in self.cache:
            self.cache[trace] = self._charge(trace)
        return self.cache[trace]

    def _charge(self, trace):
        work = None
        for module, function, file in self.recording.frames(trace):
            area = self.area(file)
            if area is not None:
                if work is None:
                    return "own:" + area, function
                return work, None
            if work is None:
                work = self._worker(module, function, file)
        return "other", None

    @staticmethod
    def _worker(module, function, file):
        """Who did the work when this frame stands between us and the allocator, or None
        when it only passes the allocation on."""
        if FFMPEG_MODULE.search(module):
            return None if FFMPEG_MEMORY_API.match(function) else "ffmpeg"
        if ALLOCATOR_MODULE.search(module) or CXX_HEADER in file or CXX_LIBRARY.match(function):
            return None
        return "other"


class Window:
    def __init__(self, text, end_ms):
        name, start, stop = text.rsplit(":", 2)
        self.name = name
        self.start_ms = float(start) * 1000
        self.stop_ms = float(stop) * 1000
        if self.stop_ms <= 0:
            self.stop_ms += end_ms
        if self.stop_ms - self.start_ms < 1000:
            sys.exit(f"heaptrack_attribution: window {text} holds less than a second")
        self.seconds = (self.stop_ms - self.start_ms) / 1000
        self.calls = collections.Counter()
        self.sites = collections.Counter()

    def title(self):
        return f"{self.name} {self.start_ms / 1000:.1f}..{self.stop_ms / 1000:.1f} s"


def short_name(function):
    """The function's name without its parameter list."""
    return function.split("(", 1)[0] if "(" in function else function


def count(recording, attribution, windows):
    total = collections.Counter()
    for at_ms, record in recording.events:
        category, site = attribution.charge(recording.alloc_traces[record])
        total[category] += 1
        for window in windows:
            if window.start_ms <= at_ms < window.stop_ms:
                window.calls[category] += 1
                if site:
                    window.sites[f"{category:<13} {short_name(site)}"] += 1
    return total


def report(windows, total, packets_per_s):
    columns = "".join(f"  {w.title():>26}" for w in windows)
    print(f"{'calls per second':<14}{columns}")
    for category in CATEGORIES:
        cells = ""
        for w in windows:
            rate = w.calls[category] / w.seconds
            per_packet = f" ({rate / packets_per_s:.2f}/packet)" if packets_per_s > 0 else ""
            cells += f"  {f'{rate:.1f}{per_packet}':>26}"
        print(f"{category:<14}{cells}")
    print("busiest own sites (innermost function of ours), calls per second:")
    for w in windows:
        for site, n in w.sites.most_common(TOP_SITES):
            print(f"  {w.name:<10} {n / w.seconds:7.1f}  {site}")
    print("whole run, calls: " + " ".join(f"{c}={total[c]}" for c in CATEGORIES))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("repo_root")
    parser.add_argument("--window", action="append", required=True, help="NAME:FROM:TO")
    parser.add_argument("--packets-per-s", type=float, default=0.0,
                        help="packets of the source per second of media, for a per-packet figure")
    args = parser.parse_args()

    recording = Recording(args.recording)
    windows = [Window(text, recording.end_ms) for text in args.window]
    total = count(recording, Attribution(recording, args.repo_root), windows)
    report(windows, total, args.packets_per_s)


if __name__ == "__main__":
    main()
