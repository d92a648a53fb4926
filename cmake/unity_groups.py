#!/usr/bin/env python3
"""Writes which sources compile together as unity builds.

    cmake/unity_groups.py BUILD_DIR [--jobs N] [--only REGEX | --fold]
    cmake/unity_groups.py BUILD_DIR --libraries [--costs NINJA_LOG] [--jobs N] [--only REGEX]

The first form writes cmake/TestUnityGroups.cmake, for the test executables;
the second writes cmake/LibraryUnityGroups.cmake, for the libraries, which
the sanitizer and fuzz builds use (TROBIX_UNITY_LIBRARIES): the normal
build compiles what ships file by file, and only the test tooling of
ALWAYS_UNITY in its groups.

The test executables are compiled as unity builds: a few test files of one
executable are included into one translation unit, so that the GoogleTest and
project headers they share are parsed once instead of once a file. Test files
keep helpers in anonymous namespaces under short names, and two of them may
not share a unit. This tool finds groups that compile: it walks each test
executable's files in order and puts each into the first open group of that
executable with which it compiles (warnings as errors, as the build has
them), up to GROUP_SIZE files a group.

Library sources are grouped within their target too, but by cost instead of
by count: a group's files are a run of the target's files (neighbours share
the most headers) whose compile times, as a build that compiles them file by
file logged them (--costs: its .ninja_log; without one every file costs the
same), add up to about LIBRARY_GROUP_COST seconds, the target's runs of
about even cost. A run that does not compile as one unit falls back to the
first-open-group walk above. Few, even groups parse each header a few times
only and leave no long unit to finish alone at the end of the build. Run the
library form on an ASan+UBSan build (the other check builds use the groups
found there; a group that fails in one of them is split by hand).
The targets of ALWAYS_UNITY are test tooling that never ships (the test
support library, the stand-ins): their groups are used by every build, the
normal one too; the groups of what ships (the client's libraries, the
module, the test server's library) only by the check builds
(TROBIX_UNITY_LIBRARIES).

--fold keeps the groups the file has and adds each test file that is in no
group to the group of its executable that has the fewest files and with which
it compiles (a new group of such files when none takes it): after new test
files, a run that leaves the other groups as they are.

--only REGEX groups anew only the targets whose names the regular expression
matches (re.fullmatch) and keeps the groups of the others as the file has
them: after a change to one target's files, a run over one target instead
of every test file of the tree.

BUILD_DIR is a build configured with -DTROBIX_UNITY_GROUPS=OFF, so that its
compile_commands.json lists every source with its flags.
A test file that is in no group is compiled on its own, so a new test file
builds without running this; run it again to fold new files in. A file that
later stops compiling in its group shows as an error in the unity source
CMake writes (build/.../Unity/unity_<group>_cxx.cxx).
"""

import concurrent.futures
import json
import math
import os
import re
import subprocess
import sys
import tempfile

GROUP_SIZE = 16
# Library units compile at the build's optimisation, where a long unit alone
# would hold up the end of the build: seconds of file-by-file compile a group.
LIBRARY_GROUP_COST = 40.0
# Library targets that never ship, compiled in unity groups in every build.
ALWAYS_UNITY = re.compile(r"testsupport|vazedizuruzo\w*")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def source_dir(build):
    for line in open(os.path.join(build, "CMakeCache.txt")):
        if line.startswith("CMAKE_HOME_DIRECTORY:"):
            return line.split("=", 1)[1].strip()
    return ROOT


def is_test(src, target):
    return src.endswith("_test.cpp")


def is_library(src, target):
    # The executables of the fuzzers, benchmarks and samples are a file or two each.
    return (src.endswith(".cpp") and not src.endswith("_test.cpp")
            and not re.search(r"_(test|fuzz|bench)$", target)
            and "/samples/" not in src and "/bench/" not in src)


def source_commands(build, wanted, twins=None):
    """{target: [(source, command, directory)]} for the wanted sources, in source order.

    With a dict twins, targets that compile the same sources (a library built
    once a variant) are kept once, and twins maps the kept one to the others:
    their sources share one UNITY_GROUP, as they share the directory."""
    entries = json.load(open(os.path.join(build, "compile_commands.json")))
    targets = {}
    for e in entries:
        src = e["file"]
        if "/Unity/" in src:
            continue
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", e["command"])
        if not m or not wanted(src, m.group(1)):
            continue
        targets.setdefault(m.group(1), []).append((src, e["command"], e["directory"]))
    if twins is not None:
        first = {}
        for t in sorted(targets):
            key = tuple(src for src, _, _ in targets[t])
            if key in first:
                twins.setdefault(first[key], []).append(t)
            else:
                first[key] = t
        targets = {t: files for t, files in targets.items() if t in first.values()}
    # A source several targets of one directory compile (a shared test
    # fixture) has one UNITY_GROUP there: it compiles on its own.
    seen = {}
    for files in targets.values():
        for src, _, _ in files:
            seen[src] = seen.get(src, 0) + 1
    # Kept in the target's order, which is the order CMake includes a group's
    # files in: a file may rely on coming first (a macro set before a header).
    return {t: [f for f in files if seen[f[0]] == 1] for t, files in targets.items()}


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
            # Names that clash are found before code generation, which is most
            # of a compile; the build itself is the final check.
            done = subprocess.run(cmd + " -fsyntax-only %s" % unit, shell=True, cwd=directory,
                                  capture_output=True, text=True)
            return done.returncode == 0

    return compiles


def group_chunk(files, size=None):
    """Greedy groups of one run of files of one target, of at most size (GROUP_SIZE) files."""
    size = size or GROUP_SIZE
    groups = []
    alone = []
    for src, command, directory in files:
        compiles = checker(command, directory)
        if not compiles([src]):
            alone.append(src)  # does not compile alone here (per-file flags): leave it
            continue
        for g in groups:
            if len(g) < size and compiles(g + [src]):
                g.append(src)
                break
        else:
            groups.append([src])
    return groups, alone


def file_costs(log):
    """{object path relative to the build: seconds} of a .ninja_log."""
    costs = {}
    for line in open(log):
        fields = line.rstrip("\n").split("\t")
        if len(fields) >= 4 and fields[3].endswith(".o"):
            costs[fields[3]] = (int(fields[1]) - int(fields[0])) / 1000
    return costs


def cost_runs(files, costs):
    """The target's files cut, in order, into runs of even cost, about LIBRARY_GROUP_COST each."""
    def cost(f):
        m = re.search(r" -o (\S+)", f[1])
        return costs.get(m.group(1), default) if m else default
    default = sorted(costs.values())[len(costs) // 2] if costs else 1.0
    each = [cost(f) for f in files]
    count = max(1, math.ceil(sum(each) / LIBRARY_GROUP_COST))
    share = sum(each) / count
    runs = [[]]
    done = 0.0
    for f, c in zip(files, each):
        # A file goes to the next run once this one holds its share.
        if runs[-1] and done + c / 2 > share * len(runs) and len(runs) < count:
            runs.append([])
        runs[-1].append(f)
        done += c
    return runs


def group_run(files):
    """Groups of one run: the run whole if it compiles as one unit, else the greedy walk."""
    if len(files) > 1 and checker(files[0][1], files[0][2])([f[0] for f in files]):
        return [[f[0] for f in files]], []
    return group_chunk(files, len(files))


def fold_target(files, groups):
    """The groups of one target with its files that are in none added (see --fold)."""
    grouped = {s for g in groups for s in g}
    # CMake includes a group's files in the target's order.
    order = {f[0]: i for i, f in enumerate(files)}
    new = []
    for src, command, directory in files:
        if src in grouped:
            continue
        compiles = checker(command, directory)
        if not compiles([src]):
            continue
        for g in sorted(groups + new, key=len):
            if compiles(sorted(g + [src], key=lambda s: order.get(s, -1))):
                g.append(src)
                break
        else:
            new.append([src])
    return groups + new, []


def kept_blocks(path, only):
    """(target, lines) of each group the file at path has for a target `only` does not match."""
    blocks = []
    block = []
    for line in open(path).read().split("\n"):
        if line.startswith("set_source_files_properties("):
            block = [line]
        elif block:
            block.append(line)
            m = re.match(r"  TARGET_DIRECTORY (\S+) PROPERTIES UNITY_GROUP ", line)
            if m:
                if not only.fullmatch(m.group(1)):
                    blocks.append((m.group(1), block))
                block = []
    return blocks


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    args = sys.argv[2:]
    libraries = "--libraries" in args
    jobs = int(args[args.index("--jobs") + 1]) if "--jobs" in args else os.cpu_count()
    sources = source_dir(build)
    if any("/Unity/" in e["file"] for e in json.load(open(os.path.join(build, "compile_commands.json")))):
        print("unity_groups: %s compiles in unity groups; configure it with -DTROBIX_UNITY_GROUPS=OFF" % build,
              file=sys.stderr)
        return 2
    only = re.compile(args[args.index("--only") + 1]) if "--only" in args else re.compile(".*")
    twins = {} if libraries else None
    targets = source_commands(build, is_library if libraries else is_test, twins)
    targets = {t: files for t, files in targets.items() if only.fullmatch(t)}
    out = os.path.join(ROOT, "cmake", "LibraryUnityGroups.cmake" if libraries else "TestUnityGroups.cmake")
    if "--fold" in args:
        present = {}
        for target, block in kept_blocks(out, re.compile("")):
            group = [l.strip().replace("${PROJECT_SOURCE_DIR}", sources) for l in block[1:-1]]
            present.setdefault(target, []).append(group)
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(lambda t: (t, fold_target(targets[t], present.get(t, []))), sorted(targets)))
        only = re.compile("|".join(re.escape(t) for t in targets))
    else:
        # Runs of files, each grouped on its own, so that the work spreads
        # over the cores; groups never cross a run.
        chunks = []
        if libraries:
            costs = file_costs(args[args.index("--costs") + 1]) if "--costs" in args else {}
            for target, files in sorted(targets.items()):
                chunks.extend((target, run) for run in cost_runs(files, costs))
        else:
            for target, files in sorted(targets.items()):
                per = GROUP_SIZE * 3
                for i in range(0, len(files), per):
                    chunks.append((target, files[i:i + per]))
        group = group_run if libraries else group_chunk
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(lambda c: (c[0], group(c[1])), chunks))
    kind = "library" if libraries else "test"
    # (target, its block of lines) of every group, in the file's order.
    blocks = kept_blocks(out, only)
    counts = {}
    for target, (groups, alone) in results:
        for g in groups:
            if len(g) < 2:
                continue
            counts[target] = counts.get(target, 0) + 1
            name = "%s_%d" % (target, counts[target])
            rel = [os.path.relpath(s, sources) for s in g]
            blocks.append((target, ["set_source_files_properties("]
                           + ["  ${PROJECT_SOURCE_DIR}/" + r for r in rel]
                           + ["  TARGET_DIRECTORY %s PROPERTIES UNITY_GROUP %s)" % (target, name)]))
    lines = ["# Written by cmake/unity_groups.py: the %s sources that compile together" % kind,
             "# (see there). A %s source not listed here compiles on its own." % kind, ""]
    # Sorted by target (stable: a target's groups keep their order).
    for target, block in sorted(blocks, key=lambda b: b[0]):
        lines.extend(block)
    if libraries:
        # The libraries turn unity builds on here, the test executables where
        # they are defined; a source's group means nothing to a target that
        # does not build in unity groups.
        grouped = {target for target, _ in blocks}
        grouped = sorted(grouped | {t for g in grouped for t in twins.get(g, [])})
        unity = "set_target_properties(%s PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)"
        lines.append("")
        lines.append("# Test tooling, never shipped: in every build.")
        lines.extend(unity % t for t in grouped if ALWAYS_UNITY.fullmatch(t))
        lines.append("# What ships: in the check builds only.")
        lines.append("if(TROBIX_UNITY_LIBRARIES)")
        lines.extend("  " + unity % t for t in grouped if not ALWAYS_UNITY.fullmatch(t))
        lines.append("endif()")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("unity_groups: %d groups written to %s" % (len(blocks), out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
