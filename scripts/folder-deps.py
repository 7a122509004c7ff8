#!/usr/bin/env python3
"""Shows how the folders under src/ depend on each other through their includes.

Prints the folders that form cycles (strongly connected groups), the pairs of folders that
include each other, and, with --below A B, whether folder A stays below folder B (A reaches
B through no chain of includes).  Exits 1 when --below or --in-no-cycle does not hold, so a
build step or a test can keep the layering.

A folder edge counts any one file of the folder, so a folder can sit in a cycle through
files that have nothing to do with each other.  --below-files A B follows the includes
file by file instead: whether any file of A, through the headers it includes and those
they include, reaches a file of B.  That is what a compiler sees, and what decides
whether A's sources can be built and understood without B; the chain is printed when
it does.

    scripts/folder-deps.py                 # cycles and mutual pairs
    scripts/folder-deps.py --edges         # every folder edge with its include count
    scripts/folder-deps.py --below flow instance
    scripts/folder-deps.py --below-files flow instance
    scripts/folder-deps.py --in-no-cycle flow   # exits 1 when flow is in a folder cycle
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


# The batch client library is one library per folder of src/batchlib:
# each of them counts as a folder of its own.
LIBRARY_OF_FOLDERS = "batchlib"


def folder_of(path):
    parts = path.split("/")
    if parts[0] == LIBRARY_OF_FOLDERS and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else "."


def edges():
    count = defaultdict(int)
    for base, _, files in os.walk(ROOT):
        for name in files:
            if not name.endswith((".h", ".cpp", ".c", ".y")):
                continue
            full = os.path.join(base, name)
            source = folder_of(os.path.relpath(full, ROOT))
            with open(full, errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = folder_of(m.group(1))
                    if target != source and os.path.isdir(os.path.join(ROOT, target)):
                        count[(source, target)] += 1
    return count


def file_includes():
    """Each file under src/ (relative to it) with the files under src/ it includes."""
    graph = {}
    for base, _, files in os.walk(ROOT):
        for name in files:
            if not name.endswith((".h", ".cpp", ".c", ".y")):
                continue
            full = os.path.join(base, name)
            targets = []
            with open(full, errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and os.path.isfile(os.path.join(ROOT, m.group(1))):
                        targets.append(m.group(1))
            graph[os.path.relpath(full, ROOT)] = targets
    return graph


def file_chain(graph, low, high):
    """The shortest include chain from a file of folder low to a file of folder high."""
    parent = {f: None for f in graph if folder_of(f) == low}
    todo = sorted(parent)
    while todo:
        nxt = []
        for v in todo:
            for w in graph.get(v, ()):
                if w in parent:
                    continue
                parent[w] = v
                if folder_of(w) == high:
                    chain = [w]
                    while parent[chain[-1]] is not None:
                        chain.append(parent[chain[-1]])
                    return list(reversed(chain))
                nxt.append(w)
        todo = nxt
    return None


def strongly_connected(graph, nodes):
    index, low, stack, on, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            groups.append(sorted(group))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return groups


def reaches(graph, start, goal):
    seen, todo = {start}, [start]
    while todo:
        v = todo.pop()
        for w in graph[v]:
            if w == goal:
                return True
            if w not in seen:
                seen.add(w)
                todo.append(w)
    return False


def main(argv):
    count = edges()
    graph = defaultdict(set)
    nodes = set()
    for (a, b) in count:
        graph[a].add(b)
        nodes.update((a, b))
    if len(argv) == 3 and argv[0] == "--below":
        low, high = argv[1], argv[2]
        if reaches(graph, low, high):
            print(f"{low} is not below {high}: it reaches {high} through its includes")
            return 1
        print(f"{low} is below {high}")
        return 0
    if len(argv) == 3 and argv[0] == "--below-files":
        low, high = argv[1], argv[2]
        chain = file_chain(file_includes(), low, high)
        if chain:
            print(f"{low} is not below {high} file by file: " + " -> ".join(chain))
            return 1
        print(f"{low} is below {high} file by file: no file of {low} reaches one of {high}")
        return 0
    if len(argv) == 2 and argv[0] == "--in-no-cycle":
        folder = argv[1]
        for g in strongly_connected(graph, nodes):
            if folder in g and len(g) > 1:
                print(f"{folder} is in a folder cycle: " + " ".join(g))
                return 1
        print(f"{folder} is in no folder cycle")
        return 0
    if argv == ["--edges"]:
        for (a, b), n in sorted(count.items()):
            print(f"{a} -> {b}  {n}")
        return 0
    cycles = [g for g in strongly_connected(graph, nodes) if len(g) > 1]
    print(f"folders in cycles: {sum(len(g) for g in cycles)} in {len(cycles)} group(s)")
    for g in cycles:
        print("  " + " ".join(g))
    mutual = sorted((a, b) for (a, b) in count if a < b and (b, a) in count)
    print(f"pairs that include each other: {len(mutual)}")
    for a, b in mutual:
        print(f"  {a} <-> {b}  ({count[(a, b)]} / {count[(b, a)]})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
