#!/usr/bin/env python3
"""The playlist player's floor: its files, each class's size and data members, the longest
functions, and the circles of files that call one another's functions.

    bench/playlist_floor.py [REV]     (default: the working tree; REV: that commit's files)

Read as text, no compiler: a function is a definition that opens at the start of a line
(`Type Class::name(...) {` or a free function) and ends at the next `}` at the start of a
line; a class's size is its header's class body plus its member definitions; its data
members are the lines of its body that declare a value (end in `;`, no parameter list,
and no `using`, `friend` or `static constexpr`). A circle is a set of two or more .cpp
files of one class each of which calls, through a chain, a member function of that class
that only the next one defines.
"""
import os
import re
import subprocess
import sys

FOLDER = "jni/playlist"


def files_of(rev):
    if rev is None:
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        names = sorted(os.listdir(os.path.join(root, FOLDER)))
        return {n: open(os.path.join(root, FOLDER, n)).read() for n in names if n.endswith((".h", ".cpp"))}
    out = subprocess.run(["git", "ls-tree", "--name-only", rev, FOLDER + "/"], capture_output=True, text=True, check=True)
    texts = {}
    for path in out.stdout.split():
        name = os.path.basename(path)
        if name.endswith((".h", ".cpp")):
            texts[name] = subprocess.run(["git", "show", f"{rev}:{path}"], capture_output=True, text=True, check=True).stdout
    return texts


DEF = re.compile(r"^(?!\s)(?!return|namespace|class|struct|enum|using|#|//)[\w:<>,*&\s~]*?\b((\w+)::)?(~?\w+)\s*\([^;]*$")


def functions(name, text):
    """(file, class or '', function, first line, lines) of each definition in a .cpp."""
    out = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = DEF.match(lines[i])
        if m and not lines[i].rstrip().endswith(";"):
            j = i
            while j < len(lines) and not lines[j].startswith("}"):
                j += 1
            out.append((name, m.group(2) or "", m.group(3), i + 1, j - i + 1))
            i = j + 1
            continue
        i += 1
    return out


def class_bodies(text):
    """{class: (lines, members)} of the classes a header defines at its top level."""
    out = {}
    for m in re.finditer(r"^class (\w+)[^;{]*\{", text, re.M):
        depth, k = 0, m.end() - 1
        while k < len(text):
            if text[k] == "{":
                depth += 1
            elif text[k] == "}":
                depth -= 1
                if depth == 0:
                    break
            k += 1
        body = text[m.end():k]
        members = 0
        nested = 0
        for line in body.split("\n"):
            s = line.strip()
            if nested == 0 and s.endswith(";") and "(" not in s.split("=")[0] and not s.startswith(
                    ("using", "friend", "static constexpr", "//", "}", "return")) and not s.startswith(
                    ("public", "private", "protected")):
                members += 1
            nested += line.count("{") - line.count("}")
        out[m.group(1)] = (body.count("\n") + 1, members)
    return out


def circles(defs, texts):
    # A file calls into another when one of its member functions calls a member function of
    # the same class that only the other file defines (the class's own files calling one
    # another: one class spread over files that need each other).
    where = {}
    for f, cls, fn, _, _ in defs:
        if cls:
            where.setdefault((cls, fn), set()).add(f)
    edges = {f: set() for f in texts if f.endswith(".cpp")}
    for f, cls, fn, line, n in defs:
        if not cls:
            continue
        body = "\n".join(texts[f].split("\n")[line - 1:line - 1 + n])
        for (other_cls, other_fn), homes in where.items():
            if other_cls != cls or f in homes or len(homes) != 1:
                continue
            if re.search(r"(?<![.>:\w])" + re.escape(other_fn) + r"\s*\(", body):
                edges[f] |= homes
    # Strongly connected components (Tarjan).
    index, low, stack, on, comps, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                comps.append(sorted(comp))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return comps


def main():
    rev = sys.argv[1] if len(sys.argv) > 1 else None
    texts = files_of(rev)
    total = sum(t.count("\n") for t in texts.values())
    print(f"files: {len(texts)} ({sum(n.endswith('.cpp') for n in texts)} .cpp), {total} lines")
    defs = []
    for name, text in texts.items():
        if name.endswith(".cpp"):
            defs += functions(name, text)
    classes = {}
    for name, text in texts.items():
        if name.endswith(".h"):
            for cls, (lines, members) in class_bodies(text).items():
                classes[cls] = [lines, members, set([name])]
    for f, cls, fn, _, n in defs:
        if cls in classes:
            classes[cls][0] += n
            classes[cls][2].add(f)
    print("classes over 150 lines (lines, data members, files):")
    for cls, (lines, members, where) in sorted(classes.items(), key=lambda kv: -kv[1][0]):
        if lines > 150:
            print(f"  {cls}: {lines} lines, {members} members, {len(where)} files")
    print("longest functions:")
    for f, cls, fn, line, n in sorted(defs, key=lambda d: -d[4])[:6]:
        print(f"  {n:4d} lines  {(cls + '::') if cls else ''}{fn}  ({f}:{line})")
    comps = circles(defs, texts)
    print(f"circles: {len(comps)}" + "".join(f"\n  {' <-> '.join(c)}" for c in comps))


if __name__ == "__main__":
    main()
