#!/usr/bin/python3
"""The client's hot paths counted in instructions, each under its ceiling.

    hot_path_instructions.py VALGRIND WORK_PROGRAM CEILINGS CONFIGURATION
                             [--python PYTHON TESTSERVER] [WORK...]

Runs WORK_PROGRAM (trobix_hot_path_work) once per work under callgrind,
collecting only inside its measured() function, so start-up, set-up and the
loopback server (a process of its own) are not counted, and divides the
instructions by the operations. With --python, the Python module's works
run too: PYTHON (the interpreter the module was built for, the module on
its PYTHONPATH) runs python_hot_path_work.py, collecting only inside the
module's C function of the call counted. Callgrind counts every instruction
the client executes, whatever the machine's load, so a figure is the same
from run to run on the same build (to well under one instruction): a work
that goes more than TOLERANCE over its ceiling in CEILINGS fails. What keeps
the stack protector's check and rare work out of these paths (functions
split off out of line or kept in line) is easily undone by an edit that
looks harmless; this is what notices.

The same source compiles to other instructions under another build type or
compiler, so CEILINGS holds the ceilings of each configuration measured
("RelWithDebInfo GNU 12": the build type, the compiler's id and major
version) in a section of its own; CONFIGURATION names the build's. A build
whose configuration has no section is not judged by another's figures: the
figures are printed and the run reports itself skipped (exit SKIPPED).

A change that must cost instructions on a path raises its ceiling in
CEILINGS, in the same commit, and says why; one that saves lowers it.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# A work's operations in a run, how many of the program's operations one is
# (an array execute inserts 1,000 rows; its figure is per row), and for a
# Python work the module's C function whose calls are the operations.
NATIVE_WORKS = {
    "select": (2000, 1),
    "fetch": (30000, 1),
    "getobject": (20000, 1),
    "insert": (20, 1000),
    "prepared": (2000, 1),
}
PYTHON_WORKS = {
    "python_fetchone": (20000, "voredede::cursorFetchone(*"),
    "python_execute": (2000, "voredede::(anonymous?namespace)::execute(_object*, _object* const*, long, _object*)"),
}

# How far over its ceiling a figure may go: a receive that finds a reply cut
# in two, or a wait that polls once more, adds a few hundred instructions to
# a run and well under one to an operation; an undone split adds ten or more
# to every operation.
TOLERANCE = 2
# Runs of a work over its ceiling, the least figure counting (see main).
RUNS = 3
# ctest's SKIP_RETURN_CODE for this test (bench/CMakeLists.txt).
SKIPPED = 77


def read_ceilings(path):
    """{configuration: {work: ceiling}} from the sections of CEILINGS."""
    sections, current = {}, None
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(" ".join(line[1:-1].split()), {})
            elif current is None:
                raise ValueError("%s:%d: a ceiling before the first [configuration]" % (path, number))
            else:
                name, value = line.split()
                current[name] = int(value)
    return sections


# What a figure counts: the library's own instructions and the dynamic
# loader's (which finds the library's thread-local variables), and for a
# Python work the module's. The C library's are left out: which memcpy or
# strlen it runs depends on the processor, and the figures must not; so are
# the interpreter's, which are another project's.
COUNTED = ("libtrobix.so", "ld-linux")
PYTHON_COUNTED = COUNTED + ("voredede.",)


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


class Runner:
    """How each work is run under callgrind, and what of it is counted."""

    def __init__(self, valgrind, program, python, testserver, outdir):
        self.valgrind, self.program, self.python, self.testserver = valgrind, program, python, testserver
        self.outdir = outdir

    def operations(self, work):
        if work in PYTHON_WORKS:
            return PYTHON_WORKS[work][0]
        calls, per_call = NATIVE_WORKS[work]
        return calls * per_call

    def figure(self, work):
        """Counted instructions of one operation of `work`."""
        out = os.path.join(self.outdir, work + ".cg")
        env = None
        if work in PYTHON_WORKS:
            calls, function = PYTHON_WORKS[work]
            # The library's symbols bound at the start: a first call's lazy
            # binding would be counted in the loader's share.
            env = dict(os.environ, LD_BIND_NOW="1")
            command = [self.python, "-S", os.path.join(HERE, "python_hot_path_work.py"), self.testserver,
                       work[len("python_"):], str(calls)]
            counted = PYTHON_COUNTED
        else:
            function, command, counted = "measured", [self.program, work, str(NATIVE_WORKS[work][0])], COUNTED
        run = subprocess.run(
            [self.valgrind, "--tool=callgrind", "--collect-atstart=no", "--toggle-collect=" + function,
             "--dump-instr=no", "--callgrind-out-file=" + out] + command,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600, env=env)
        if run.returncode != 0:
            raise RuntimeError("%s failed (exit %d):\n%s" % (" ".join(command), run.returncode, run.stdout[-3000:]))
        by_object = instructions_by_object(out)
        total = sum(v for k, v in by_object.items() if any(c in os.path.basename(k) for c in counted))
        if total == 0:
            raise RuntimeError("nothing of %s counted in %s" % (", ".join(counted), out))
        return total / self.operations(work)


def main(argv):
    args = argv[1:]
    python = testserver = None
    if len(args) >= 7 and args[4] == "--python":
        python, testserver = args[5:7]
        del args[4:7]
    if len(args) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    valgrind, program, ceilings_path, configuration = args[:4]
    configuration = " ".join(configuration.split())
    chosen = args[4:] or list(NATIVE_WORKS) + (list(PYTHON_WORKS) if python else [])
    unknown = [w for w in chosen if w not in NATIVE_WORKS and (w not in PYTHON_WORKS or not python)]
    if unknown:
        print("no work %s (a Python work needs --python)" % ", ".join(unknown), file=sys.stderr)
        return 2
    sections = read_ceilings(ceilings_path)
    ceilings = sections.get(configuration)
    failures = 0
    passed = 0
    figures = {}
    with tempfile.TemporaryDirectory(prefix="hotpaths.") as outdir:
        runner = Runner(valgrind, program, python, testserver, outdir)
        # Each run is one process on one core: they go side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(len(chosen), os.cpu_count() or 1))) as pool:
            runs = {work: pool.submit(runner.figure, work) for work in chosen}
        for work in chosen:
            try:
                figure = runs[work].result()
            except (RuntimeError, subprocess.TimeoutExpired) as e:
                print("FAILED %s: %s" % (work, e))
                failures += 1
                continue
            ceiling = None if ceilings is None else ceilings.get(work)
            # A run now and then takes a detour that has nothing to do with
            # the path (on a loaded machine a wait that wakes once more, a
            # few thousand instructions in all): the least of up to RUNS
            # runs is the path's own figure. An undone split costs every run.
            for _ in range(RUNS - 1):
                if ceiling is None or figure <= ceiling + TOLERANCE:
                    break
                try:
                    figure = min(figure, runner.figure(work))
                except (RuntimeError, subprocess.TimeoutExpired) as e:
                    print("FAILED %s: %s" % (work, e))
                    break
            figures[work] = figure
            if ceilings is None:
                continue
            if ceiling is None:
                print("FAILED %s: %.1f instructions an operation, and [%s] of %s names no ceiling for it"
                      % (work, figure, configuration, ceilings_path))
                failures += 1
            elif figure > ceiling + TOLERANCE:
                print("FAILED %s: %.1f instructions an operation, over its ceiling of %d (+%.1f): a hot path got "
                      "longer; if it must, raise the ceiling in [%s] of %s and say why" %
                      (work, figure, ceiling, figure - ceiling, configuration, ceilings_path))
                failures += 1
            else:
                note = " (under it: lower the ceiling to %d)" % int(figure) if int(figure) < ceiling else ""
                print("ok %s: %.1f instructions an operation, ceiling %d%s" % (work, figure, ceiling, note))
                passed += 1
    if ceilings is None:
        # Another configuration's ceilings would pass an undone split or fail
        # a sound build: this one is not judged until it is measured.
        print("SKIPPED: %s has no ceilings for [%s] (it has %s). Its figures, to measure it, as a section:"
              % (ceilings_path, configuration, ", ".join("[%s]" % c for c in sorted(sections)) or "none"))
        print("[%s]" % configuration)
        for work, figure in figures.items():
            print("%s %d" % (work, int(figure) + 1))
        return 1 if failures else SKIPPED
    print("hot paths in [%s]: %d within their ceilings, %d not" % (configuration, passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
