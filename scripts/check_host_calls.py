#!/usr/bin/env python3
"""Processes and run-time libraries are the host layer's alone.

Forking, starting a program, waiting for a child, finding the running
executable and the dynamic loader are platform services: host/ offers them
(host/host_process.h, host/host_paths.h) and every other layer calls those,
so a port replaces one folder. This check fails on any such call in the
program's other layers. Our own librashader (video/librashader_gl/) is a
library of its own that keeps librashader's interface and is built apart,
so it is not read.

Usage: check_host_calls.py [SOURCE_DIR]
"""
import os
import re
import sys

LAYERS = ("runtime", "frontend", "video", "game", "diagnostics", "launcher", "app", "generated", "standins")
APART = (os.path.join("video", "librashader_gl"),)
CALLS = re.compile(
    r"(?<![\w.>])(?:::)?(fork|vfork|execv|execve|execvp|execvpe|execl|execlp|execle|posix_spawnp?|waitpid|wait4|"
    r"dlopen|dlsym|dlclose)\s*\(|/proc/self/exe"
)
COMMENT = re.compile(r"//.*$")


def main():
    source_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    found = []
    for layer in LAYERS:
        for folder, _, names in os.walk(os.path.join(source_dir, layer)):
            rel_folder = os.path.relpath(folder, source_dir)
            if any(rel_folder == a or rel_folder.startswith(a + os.sep) for a in APART):
                continue
            for name in names:
                if not name.endswith((".h", ".hpp", ".cpp", ".c", ".inc")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        code = COMMENT.sub("", line)
                        m = CALLS.search(code)
                        if m:
                            found.append("%s:%d: %s" % (os.path.relpath(path, source_dir), number, line.strip()))
    for line in found:
        print(line)
    if found:
        print("%d process or loader calls outside host/: call host/host_process.h instead" % len(found))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
