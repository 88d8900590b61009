#!/usr/bin/env python3
"""Runs scripts/check_link_definitions.py on build trees made here.

  check_test.py CHECKER CC AR
"""
import os
import subprocess
import sys
import tempfile

checker, cc, ar = sys.argv[1:4]
failures = []


def compile_to(tree, name, code):
    src = os.path.join(tree, name + ".c")
    with open(src, "w") as f:
        f.write(code)
    obj = os.path.join(tree, name + ".o")
    subprocess.run([cc, "-c", src, "-o", obj], check=True)
    return obj


def program(tree, prog, inputs, configured=True):
    """A target folder as the Makefile generator writes it; one of a target
    the build no longer configures is left out of the list of targets."""
    d = os.path.join(tree, "CMakeFiles", prog + ".dir")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "link.txt"), "w") as f:
        f.write("%s %s -o %s\n" % (cc, " ".join(inputs), prog))
    if configured:
        with open(os.path.join(tree, "CMakeFiles", "TargetDirectories.txt"), "a") as f:
            f.write(d + "\n")


def run(tree, *extra):
    out = subprocess.run([sys.executable, checker, tree, *extra], capture_output=True, text=True)
    return out.returncode, out.stdout + out.stderr


def expect(what, cond, output):
    if not cond:
        failures.append("%s\n%s" % (what, output))


with tempfile.TemporaryDirectory() as tree:
    a = compile_to(tree, "a", "int shared(void) { return 1; }\nint main(void) { return 0; }\n")
    b = compile_to(tree, "b", "int shared(void) { return 2; }\n")
    weak1 = compile_to(tree, "weak1", "__attribute__((weak)) int soft(void) { return 1; }\n")
    weak2 = compile_to(tree, "weak2", "__attribute__((weak)) int soft(void) { return 2; }\n")
    member = compile_to(tree, "member", "int in_archive(void) { return 1; }\n")
    fake = compile_to(tree, "fake", "int in_archive(void) { return 2; }\n")
    lib = os.path.join(tree, "libreal.a")
    subprocess.run([ar, "qc", lib, member], check=True)
    # An archive's own rule line is no program.
    real = os.path.join(tree, "CMakeFiles", "real.dir")
    os.makedirs(real)
    with open(os.path.join(real, "link.txt"), "w") as f:
        f.write("%s qc libreal.a member.o\n" % ar)
    with open(os.path.join(tree, "CMakeFiles", "TargetDirectories.txt"), "w") as f:
        f.write(real + "\n")

    program(tree, "clean", ["a.o", "weak1.o", "weak2.o", "libreal.a"])
    rc, out = run(tree, "--only", "clean")
    expect("weak definitions and an archive used once pass", rc == 0, out)

    program(tree, "two_objects", ["a.o", "b.o"])
    rc, out = run(tree, "--only", "two_objects")
    expect("two objects defining one name fail", rc == 1 and "shared" in out and "b.o" in out, out)

    program(tree, "member_and_fake", ["a.o", "fake.o", "libreal.a"])
    rc, out = run(tree, "--only", "member_and_fake")
    expect("an archive member beside an object of the same name fails",
           rc == 1 and "in_archive" in out and "libreal.a:member.o" in out, out)

    program(tree, "gone", ["a.o", "b.o"], configured=False)
    rc, out = run(tree)
    expect("the whole tree: two of three programs fail, a stale one is not read",
           rc == 1 and "3 program(s) checked, 2 link" in out and "gone" not in out, out)

    rc, out = run(tree, "--only", "nonesuch")
    expect("a program that is not in the tree is an error", rc == 2, out)

    os.unlink(b)
    rc, out = run(tree, "--only", "two_objects")
    expect("a missing input is an error, not a pass", rc == 2 and "b.o" in out, out)

for f in failures:
    print("FAILED: " + f)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
