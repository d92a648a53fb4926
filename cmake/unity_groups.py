#!/usr/bin/env python3
"""Writes cmake/TestUnityGroups.cmake: which test sources compile together.

    cmake/unity_groups.py BUILD_DIR [--jobs N]

The test executables are compiled as unity builds: a few test files of one
executable are included into one translation unit, so that the GoogleTest and
project headers they share are parsed once instead of once a file. Test files
keep helpers in anonymous namespaces under short names, and two of them may
not share a unit. This tool finds groups that compile: it walks each test
executable's files in order and puts each into the first open group of that
executable with which it compiles (warnings as errors, as the build has
them), up to GROUP_SIZE files a group.

BUILD_DIR is a configured build (its compile_commands.json gives the flags).
A test file that is in no group is compiled on its own, so a new test file
builds without running this; run it again to fold new files in. A file that
later stops compiling in its group shows as an error in the unity source
CMake writes (build/.../Unity/unity_<group>_cxx.cxx).
"""

import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

GROUP_SIZE = 8
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def source_dir(build):
    for line in open(os.path.join(build, "CMakeCache.txt")):
        if line.startswith("CMAKE_HOME_DIRECTORY:"):
            return line.split("=", 1)[1].strip()
    return ROOT


def test_commands(build):
    """{target: [(source, command, directory)]} for every *_test.cpp, in source order."""
    entries = json.load(open(os.path.join(build, "compile_commands.json")))
    targets = {}
    for e in entries:
        src = e["file"]
        if not src.endswith("_test.cpp") or "/Unity/" in src:
            continue
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", e["command"])
        if not m:
            continue
        targets.setdefault(m.group(1), []).append((src, e["command"], e["directory"]))
    for files in targets.values():
        files.sort()
    return targets


def checker(command, directory):
    """A function that tells whether a list of sources compiles as one unit."""
    cmd = command.replace("/usr/bin/ccache ", "")
    cmd = re.sub(r" -O\d", " -O0", cmd)
    cmd = re.sub(r" -g\d?\b", "", cmd)
    cmd = re.sub(r" -MD -MT \S+ -MF \S+", "", cmd)
    cmd = re.sub(r" -o \S+ -c \S+", "", cmd)

    def compiles(sources):
        with tempfile.TemporaryDirectory() as tmp:
            unit = os.path.join(tmp, "unit.cxx")
            with open(unit, "w") as f:
                for s in sources:
                    f.write('#include "%s"\n' % s)
            done = subprocess.run(cmd + " -c %s -o %s/unit.o" % (unit, tmp), shell=True, cwd=directory,
                                  capture_output=True, text=True)
            return done.returncode == 0

    return compiles


def group_chunk(files):
    """Greedy groups of one run of files of one target."""
    groups = []
    alone = []
    for src, command, directory in files:
        compiles = checker(command, directory)
        if not compiles([src]):
            alone.append(src)  # does not compile alone here (per-file flags): leave it
            continue
        for g in groups:
            if len(g) < GROUP_SIZE and compiles(g + [src]):
                g.append(src)
                break
        else:
            groups.append([src])
    return groups, alone


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--jobs" else os.cpu_count()
    sources = source_dir(build)
    targets = test_commands(build)
    # Runs of files, each grouped on its own, so that the work spreads over
    # the cores; groups never cross a run.
    chunks = []
    for target, files in sorted(targets.items()):
        per = GROUP_SIZE * 3
        for i in range(0, len(files), per):
            chunks.append((target, files[i:i + per]))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda c: (c[0], group_chunk(c[1])), chunks))
    lines = ["# Written by cmake/unity_groups.py: the test sources that compile together",
             "# (see there). A test source not listed here compiles on its own.", ""]
    counts = {}
    for target, (groups, alone) in results:
        for g in groups:
            if len(g) < 2:
                continue
            counts[target] = counts.get(target, 0) + 1
            name = "%s_%d" % (target, counts[target])
            rel = [os.path.relpath(s, sources) for s in g]
            lines.append("set_source_files_properties(")
            lines.extend("  ${PROJECT_SOURCE_DIR}/" + r for r in rel)
            lines.append("  TARGET_DIRECTORY %s PROPERTIES UNITY_GROUP %s)" % (target, name))
    out = os.path.join(ROOT, "cmake", "TestUnityGroups.cmake")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("unity_groups: %d groups written to %s" % (sum(counts.values()), out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
