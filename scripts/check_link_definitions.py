#!/usr/bin/env python3
"""Fails when a program of the build links two definitions of one name.

For every executable in a build tree made by CMake's Makefile generator, it
reads the link command (CMakeFiles/<target>.dir/link.txt of each target in
CMakeFiles/TargetDirectories.txt), lists the global
strong definitions of every object file and of every member of every static
archive on it (nm), and reports each name that more than one of them
defines. Archives count whole, members the linker would leave out too: which
of two definitions a program gets must not depend on the order of its link
line. Weak and vague definitions (inline functions, templates) and shared
libraries do not count.

  scripts/check_link_definitions.py BUILD_DIR [--only NAME]... [--report-standins]

--only limits the check to the executables of those names (file names, or
paths in the build tree). Programs are reported by their paths there.
--report-standins prints, per program, the stand-in libraries it links.
Exit status: 0 when no program links a name twice, 1 when one does, 2 when
the build tree cannot be read.
"""
import argparse
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# nm's letters for global definitions that the linker refuses to see twice.
STRONG = set("TDBRGSI")


def target_dirs(build_dir):
    """The target folders of the build as configured now: a target that is
    gone keeps its folder, and a stale link command must not count."""
    listed = os.path.join(build_dir, "CMakeFiles", "TargetDirectories.txt")
    if os.path.exists(listed):
        with open(listed, encoding="utf-8") as f:
            return [line.strip() for line in f if line.strip()]
    return [root for root, dirs, files in os.walk(build_dir) if root.endswith(".dir") and "link.txt" in files]


def link_commands(build_dir):
    """(program, working directory, argv) of every executable's link."""
    found = []
    for root in target_dirs(build_dir):
        if not os.path.exists(os.path.join(root, "link.txt")):
            continue
        with open(os.path.join(root, "link.txt"), encoding="utf-8") as f:
            lines = [line.strip() for line in f if line.strip()]
        # The target's folder: the one holding CMakeFiles/.
        workdir = os.path.dirname(os.path.dirname(root))
        for line in lines:
            argv = shlex.split(line)
            if "-o" not in argv or "-shared" in argv:
                continue
            if any(a.endswith(("/ar", "/ranlib")) for a in argv[:1]):
                continue
            output = os.path.join(workdir, argv[argv.index("-o") + 1])
            program = os.path.relpath(os.path.normpath(output), build_dir)
            found.append((program, workdir, argv))
    return found


def inputs_of(workdir, argv):
    """The object files and static archives a link command reads, once each."""
    seen = []
    args = list(argv[1:])
    i = 0
    while i < len(args):
        a = args[i]
        i += 1
        if a == "-o":
            i += 1
            continue
        if a.startswith("@"):
            with open(os.path.join(workdir, a[1:]), encoding="utf-8") as f:
                args[i:i] = shlex.split(f.read())
            continue
        if a.startswith("-"):
            continue
        if not a.endswith((".o", ".a")):
            continue
        path = os.path.realpath(os.path.join(workdir, a))
        if path not in seen:
            seen.append(path)
    return seen


_nm_cache = {}


def definitions(path):
    """{name: [unit, ...]} of the strong global definitions in one input."""
    if path in _nm_cache:
        return _nm_cache[path]
    if not os.path.exists(path):
        raise FileNotFoundError(path)
    out = subprocess.run(["nm", "-A", "-g", "--defined-only", path], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError("nm failed on %s: %s" % (path, out.stderr.strip()))
    defs = {}
    for line in out.stdout.splitlines():
        # "<file>[:<member>]:<value> <type> <name>"
        parts = line.rsplit(None, 2)
        if len(parts) != 3 or parts[1] not in STRONG:
            continue
        defs.setdefault(parts[2], []).append(parts[0].rpartition(":")[0])
    _nm_cache[path] = defs
    return defs


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
    if out.returncode != 0:
        return names
    return out.stdout.splitlines()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--only", action="append", default=[])
    parser.add_argument("--report-standins", action="store_true")
    args = parser.parse_args()

    commands = link_commands(args.build_dir)
    if args.only:
        commands = [c for c in commands if c[0] in args.only or os.path.basename(c[0]) in args.only]
        missing = set(args.only) - {n for c in commands for n in (c[0], os.path.basename(c[0]))}
        if missing:
            print("no link command for: " + " ".join(sorted(missing)), file=sys.stderr)
            return 2
    if not commands:
        print("no executable's link command under %s (a Makefile build is read)" % args.build_dir,
              file=sys.stderr)
        return 2

    all_inputs = sorted({p for _, w, argv in commands for p in inputs_of(w, argv)})
    try:
        with ThreadPoolExecutor(max_workers=4) as pool:
            list(pool.map(definitions, all_inputs))
    except (FileNotFoundError, RuntimeError) as e:
        print("cannot read an input (is the build complete?): %s" % e, file=sys.stderr)
        return 2

    build_root = os.path.realpath(args.build_dir)
    bad = 0
    for program, workdir, argv in sorted(commands):
        inputs = inputs_of(workdir, argv)
        if args.report_standins:
            standins = [os.path.basename(p) for p in inputs if "/standins/" in p]
            print("%s: %s" % (program, " ".join(standins) if standins else "-"))
        where = {}
        for path in inputs:
            for name, units in definitions(path).items():
                where.setdefault(name, []).extend(units)
        twice = sorted(n for n, units in where.items() if len(units) > 1)
        if not twice:
            continue
        bad += 1
        print("%s links %d name(s) defined more than once:" % (program, len(twice)))
        for name, shown in zip(twice, demangle(twice)):
            units = [os.path.relpath(u, build_root) if u.startswith(build_root) else u for u in where[name]]
            print("  %s\n    %s" % (shown, "\n    ".join(units)))
    print("%d program(s) checked, %d link a name twice" % (len(commands), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
