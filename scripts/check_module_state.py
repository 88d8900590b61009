#!/usr/bin/env python3
"""No file keeps its own state where every other unit of a program can reach it.

A variable defined with external linkage is shared state: some other unit
declares it (a header, or a test that sets it) and reaches it by name. One
that no other file names is a file's own state that lost its `static` or
its unnamed namespace, and any later unit could write it unnoticed. This
check reads the data symbols each object of the program's layers defines
with external linkage (nm) and fails on every one whose name appears in no
file of the tree but the one that defines it.

Usage: check_module_state.py BUILD_DIR [SOURCE_DIR]
"""
import os
import re
import subprocess
import sys

LAYERS = ("host", "runtime", "frontend", "video", "game", "diagnostics", "launcher", "app")
# Data symbols: bss, data, small data and read-only data, global.
DATA_KINDS = set("BDGSR")
# What the compiler and the standard library emit on their own.
GENERATED = re.compile(r"^(DW\.ref\.|typeinfo |vtable |VTT |guard variable |construction vtable |std::|__)")


def objects(build_dir):
    for layer in LAYERS:
        root = os.path.join(build_dir, layer)
        for folder, _, names in os.walk(root):
            for name in names:
                if name.endswith(".o") and "CMakeFiles" in folder:
                    yield os.path.join(folder, name)


def source_of(build_dir, obj):
    """build/<layer>/.../CMakeFiles/<target>.dir/<path>.cpp.o -> <layer>/.../<path>.cpp"""
    rel = os.path.relpath(obj, build_dir)
    head, _, tail = rel.partition("/CMakeFiles/")
    inner = tail.split("/", 1)[1] if "/" in tail else tail
    return os.path.normpath(os.path.join(head, inner[: -len(".o")]))


def external_data(obj):
    out = subprocess.run(["nm", "-C", "--defined-only", obj], capture_output=True, text=True, check=False).stdout
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3 or parts[1] not in DATA_KINDS:
            continue
        name = parts[2]
        if GENERATED.match(name) or "::(anonymous namespace)::" in name or name.startswith("(anonymous namespace)"):
            continue
        yield name


def bare(name):
    name = re.sub(r"\[abi:[^\]]*\]", "", name)
    return name.split("::")[-1]


def tree_texts(source_dir):
    texts = {}
    for top in LAYERS + ("tests", "bench", "standins", "tools"):
        for folder, _, names in os.walk(os.path.join(source_dir, top)):
            for name in names:
                if name.endswith((".h", ".hpp", ".cpp", ".c", ".inc")):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        texts[os.path.relpath(path, source_dir)] = f.read()
    return texts


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build_dir = os.path.abspath(sys.argv[1])
    source_dir = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), ".."))
    texts = tree_texts(source_dir)
    found = []
    seen = 0
    for obj in objects(build_dir):
        seen += 1
        source = source_of(build_dir, obj)
        for name in external_data(obj):
            word = re.compile(r"\b%s\b" % re.escape(bare(name)))
            if any(path != source and word.search(text) for path, text in texts.items()):
                continue
            found.append((source, name))
    if seen == 0:
        print("no objects under %s: build first" % build_dir)
        return 1
    for source, name in sorted(set(found)):
        print("%s: %s has external linkage but no other file names it; make it static" % (source, name))
    print("%d objects read, %d file-private variables with external linkage" % (seen, len(set(found))))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
