#!/usr/bin/env python3
"""The engine's floor: how much of NPlayer is a shared board that its stages reach into.

    bench/engine_floor.py [REV]     (default: the working tree; REV: that commit's files)

Read as text, no compiler. Counts NPlayer.h's lines; its public data members (lines of the
public part of the class body that declare a value: end in `;`, no parameter list, no
`static`, `using` or `friend`); its atomics (`std::atomic<` anywhere in the header); the
distinct engine members the stages name through their engine pointer (`player_->x`,
`p->x`) in the demultiplexer, decoders and renderers; which stages include NPlayer.h; and
the manual lock and unlock calls left in the engine's own files (base/ excluded: it
defines the locks).
"""
import os
import re
import subprocess
import sys

ENGINE = "jni/libnplayer"
STAGES = ["nparser/NParser.cpp", "NDecoder.cpp", "NDecoderAudio.cpp", "NDecoderVideo.cpp",
          "NRendererAudioOpenSLES.cpp", "NRendererVideo.cpp", "NGraphics.cpp"]
STAGE_HEADERS = ["nparser/NParser.h", "NDecoder.h", "NDecoderAudio.h", "NDecoderVideo.h",
                 "NRendererAudioOpenSLES.h", "NRendererVideo.h", "NGraphics.h"]
MANUAL = re.compile(r"pthread_mutex_(un)?lock\s*\(|\b(un)?lock\(\)\s*;")
# NPlayer's own lock() and unlock(), the engine lock's face for its owner, are definitions.
DEFINITION = re.compile(r"void (un)?lock\(\)\s*\{")


def read(rev, path):
    full = f"{ENGINE}/{path}"
    if rev is None:
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        try:
            return open(os.path.join(root, full)).read()
        except FileNotFoundError:
            return ""
    out = subprocess.run(["git", "show", f"{rev}:{full}"], capture_output=True, text=True)
    return out.stdout if out.returncode == 0 else ""


def engine_files(rev):
    if rev is None:
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ENGINE)
        names = []
        for folder, _, files in os.walk(root):
            rel = os.path.relpath(folder, root)
            if rel.split(os.sep)[0] in ("base",):
                continue
            names += [os.path.normpath(os.path.join(rel, f)) for f in files if f.endswith((".h", ".cpp"))]
        return names
    out = subprocess.run(["git", "ls-tree", "-r", "--name-only", rev, ENGINE + "/"],
                         capture_output=True, text=True, check=True)
    return [p[len(ENGINE) + 1:] for p in out.stdout.split()
            if p.endswith((".h", ".cpp")) and not p[len(ENGINE) + 1:].startswith("base/")]


def public_data_members(header):
    body = header[header.index("class NPlayer {"):]
    public = body[:body.index("\n private:")] if "\n private:" in body else body
    count = 0
    for line in public.split("\n"):
        code = line.split("//")[0].strip()
        if not code.endswith(";") or "(" in code and "{" not in code:
            continue
        if re.match(r"(static|using|friend|return|enum|template|typedef)\b", code) or code.startswith("}"):
            continue
        if re.search(r"\w+\s*\(.*\)\s*(const)?\s*(override)?\s*(=\s*\w+)?\s*;$", code):
            continue  # a declaration of a function
        if re.match(r"[\w:<>,\s*&]+\s[*&]?\w+_(\s*=.*|\{.*\})?;$", code):
            count += 1
    return count


def main():
    args = [a for a in sys.argv[1:] if a != "-v"]
    rev = args[0] if args else None
    header = read(rev, "NPlayer.h")
    code = "\n".join(line.split("//")[0] for line in header.split("\n"))
    members = set(re.findall(r"\w+", code[code.index("class NPlayer {"):]))
    fields = set()
    for stage in STAGES:
        fields |= set(re.findall(r"\b(?:player_|p)->(\w+)", read(rev, stage))) & members
    including = [s for s in STAGES + STAGE_HEADERS if '#include "NPlayer.h"' in read(rev, s)]
    manual = sum(len(MANUAL.findall(line)) for f in engine_files(rev) for line in read(rev, f).split("\n")
                 if not DEFINITION.search(line))
    print(f"NPlayer.h lines            {header.count(chr(10))}")
    print(f"public data members        {public_data_members(header)}")
    print(f"atomics in NPlayer.h       {header.count('std::atomic<')}")
    data = {f for f in fields if f.endswith("_")}
    print(f"engine members the stages name  {len(fields)} ({len(data)} data members, {len(fields) - len(data)} functions)")
    if "-v" in sys.argv:
        print("   ", " ".join(sorted(fields)))
    print(f"stage files including NPlayer.h {len(including)}: {' '.join(including)}")
    print(f"manual lock/unlock calls   {manual}")


if __name__ == "__main__":
    main()
