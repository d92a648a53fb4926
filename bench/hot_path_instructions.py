#!/usr/bin/python3
"""The client's hot paths counted in instructions, each under its ceiling.

    hot_path_instructions.py VALGRIND WORK_PROGRAM CEILINGS [WORK...]

Runs WORK_PROGRAM (trobix_hot_path_work) once per work under callgrind,
collecting only inside its measured() function, so start-up, set-up and the
loopback server (a process of its own) are not counted, and divides the
instructions by the operations. Callgrind counts every instruction the
client executes, whatever the machine's load, so a figure is the same from
run to run on the same build (to well under one instruction): a work that
goes more than TOLERANCE over its ceiling in CEILINGS fails. What keeps the stack protector's check and rare work out of these
paths (functions split off out of line or kept in line) is easily undone by
an edit that looks harmless; this is what notices.

A change that must cost instructions on a path raises its ceiling in
CEILINGS, in the same commit, and says why; one that saves lowers it.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

# Operations per work, and how many of the program's operations one is
# (an array execute inserts 1,000 rows; its figure is per row).
WORKS = {
    "select": (2000, 1),
    "fetch": (30000, 1),
    "getobject": (20000, 1),
    "insert": (20, 1000),
    "prepared": (2000, 1),
}

# How far over its ceiling a figure may go: a receive that finds a reply cut
# in two, or a wait that polls once more, adds a few hundred instructions to
# a run and well under one to an operation; an undone split adds ten or more
# to every operation.
TOLERANCE = 2
# Runs of a work over its ceiling, the least figure counting (see main).
RUNS = 3


def read_ceilings(path):
    ceilings = {}
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                name, value = line.split()
                ceilings[name] = int(value)
    return ceilings


# What a figure counts: the library's own instructions and the dynamic
# loader's (which finds the library's thread-local variables). The C
# library's are left out: which memcpy or strlen it runs depends on the
# processor, and the figures must not.
COUNTED = ("libtrobix.so", "ld-linux")


def instructions_by_object(path):
    """Self instructions per object file in a callgrind output file."""
    names, totals, current, call_cost_next = {}, {}, None, False
    with open(path) as f:
        for line in f:
            m = re.match(r"(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                if m.group(3):
                    names[m.group(2)] = m.group(3)
                if m.group(1) == "ob":
                    current = m.group(2)
            elif line.startswith("calls="):
                call_cost_next = True  # the next cost line is the call's, counted where it was spent
            elif line[:1].isdigit() or line[:1] in "+-*":
                if call_cost_next:
                    call_cost_next = False
                    continue
                fields = line.split()
                if len(fields) >= 2:
                    totals[current] = totals.get(current, 0) + int(fields[1])
    return {names.get(k, k): v for k, v in totals.items() if k is not None}


def count(valgrind, program, work, calls, outdir):
    """Counted instructions of `calls` operations of `work` inside measured()."""
    out = os.path.join(outdir, work + ".cg")
    run = subprocess.run(
        [valgrind, "--tool=callgrind", "--collect-atstart=no", "--toggle-collect=measured",
         "--dump-instr=no", "--callgrind-out-file=" + out, program, work, str(calls)],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    if run.returncode != 0:
        raise RuntimeError("%s %s failed (exit %d):\n%s" % (program, work, run.returncode, run.stdout[-3000:]))
    by_object = instructions_by_object(out)
    counted = sum(v for k, v in by_object.items() if any(c in os.path.basename(k) for c in COUNTED))
    if counted == 0:
        raise RuntimeError("nothing of %s counted in %s" % (", ".join(COUNTED), out))
    return counted


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    valgrind, program, ceilings_path = argv[1:4]
    chosen = argv[4:] or list(WORKS)
    ceilings = read_ceilings(ceilings_path)
    failures = 0
    passed = 0
    with tempfile.TemporaryDirectory(prefix="hotpaths.") as outdir:
        # Each run is one process on one core: they go side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(len(chosen), os.cpu_count() or 1))) as pool:
            runs = {work: pool.submit(count, valgrind, program, work, WORKS[work][0], outdir) for work in chosen}
        for work in chosen:
            calls, per_call = WORKS[work]
            try:
                total = runs[work].result()
            except (RuntimeError, subprocess.TimeoutExpired) as e:
                print("FAILED %s: %s" % (work, e))
                failures += 1
                continue
            figure = total / (calls * per_call)
            ceiling = ceilings.get(work)
            # A run now and then takes a detour that has nothing to do with
            # the path (on a loaded machine a wait that wakes once more, a
            # few thousand instructions in all): the least of up to RUNS
            # runs is the path's own figure. An undone split costs every run.
            for _ in range(RUNS - 1):
                if ceiling is None or figure <= ceiling + TOLERANCE:
                    break
                try:
                    figure = min(figure, count(valgrind, program, work, calls, outdir) / (calls * per_call))
                except (RuntimeError, subprocess.TimeoutExpired) as e:
                    print("FAILED %s: %s" % (work, e))
                    break
            if ceiling is None:
                print("FAILED %s: %.1f instructions an operation, and %s names no ceiling for it"
                      % (work, figure, ceilings_path))
                failures += 1
            elif figure > ceiling + TOLERANCE:
                print("FAILED %s: %.1f instructions an operation, over its ceiling of %d (+%.1f): a hot path got "
                      "longer; if it must, raise the ceiling in %s and say why" %
                      (work, figure, ceiling, figure - ceiling, ceilings_path))
                failures += 1
            else:
                note = " (under it: lower the ceiling to %d)" % int(figure) if int(figure) < ceiling else ""
                print("ok %s: %.1f instructions an operation, ceiling %d%s" % (work, figure, ceiling, note))
                passed += 1
    print("hot paths: %d within their ceilings, %d not" % (passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
