#!/usr/bin/env python3
"""Runs chosen tests many times on one loaded core and reports every failure.

    tests/flaky.py BUILD_DIR [FILTER] [REPEAT]

A test that passes on an idle machine may still depend on timing; slowing it
down shows that. Each worker pins its tests to one core and keeps that core
busy with a spinning shell beside them, as the sanitizer phases or a loaded CI
machine would.

The tests are those ctest knows in BUILD_DIR. FILTER has GoogleTest's form
(`Pattern1:Pattern2-Negative1:Negative2`, with `*` and `?`) and matches
GoogleTest names (`Suite.Test`), pytest ids (`test_threads.py::test_x`) and, for
the other ctest tests, their ctest names. A GoogleTest executable runs each
chosen suite with --gtest_repeat; the others run REPEAT times in a loop.

FLAKY_JOBS (default 1) workers run at once, worker k on core
FLAKY_CORE + k (FLAKY_CORE defaults to 0). The exit status is 1 when any run
failed or hung, 0 otherwise.
"""

import fnmatch
import json
import os
import re
import subprocess
import sys
import threading

# A run that takes longer than this for each repetition is taken as hung.
SECONDS_PER_REPETITION = 120


def parse_filter(text):
    # A single ':' separates patterns; the '::' of a pytest id does not.
    def split(part):
        return [p for p in re.split(r"(?<!:):(?!:)", part) if p]
    positive, _, negative = text.partition("-")
    return split(positive) or ["*"], split(negative)


def matches(name, flt):
    positive, negative = flt
    return (any(fnmatch.fnmatchcase(name, p) for p in positive)
            and not any(fnmatch.fnmatchcase(name, n) for n in negative))


def ctest_tests(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    for test in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        env = dict(os.environ)
        for item in props.get("ENVIRONMENT", []):
            key, _, value = item.partition("=")
            # Shards split one executable for ctest; here every chosen test
            # of the executable runs in one process.
            if not key.startswith("GTEST_"):
                env[key] = value
        # A fixture's set-up (building the test locales) is no test.
        if "command" in test and "FIXTURES_SETUP" not in props:
            yield test["name"], test["command"], env, props.get("WORKING_DIRECTORY")


def gtest_suites(exe, env, cwd, flt):
    """The chosen tests of one GoogleTest executable, grouped by suite."""
    listing = subprocess.run([exe, "--gtest_list_tests"], env=env, cwd=cwd, check=True,
                             capture_output=True, text=True).stdout
    suites = {}
    suite = None
    for line in listing.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
            continue
        name = suite + line.split("#")[0].strip()
        if matches(name, flt):
            suites.setdefault(suite, []).append(name)
    return suites


def pytest_ids(command, env, cwd, flt):
    """The chosen pytest node ids, as absolute paths, of the folders and files ctest hands pytest."""
    args = command[command.index("pytest") + 1:]
    paths = [a for i, a in enumerate(args)
             if not a.startswith("-") and not (i and args[i - 1] == "-p")]
    ignore = [a for a in args if a.startswith("--ignore=")]
    ids = []
    for path in paths:
        folder = path if os.path.isdir(path) else os.path.dirname(path)
        listing = subprocess.run(command[:command.index("pytest") + 1]
                                 + ["--collect-only", "-q", "-p", "no:cacheprovider"] + ignore + [path],
                                 env=env, cwd=cwd, capture_output=True, text=True).stdout
        for line in listing.splitlines():
            if "::" not in line:
                continue
            found, _, rest = line.partition("::")
            short = os.path.basename(found) + "::" + rest
            if matches(short, flt):
                ids.append(os.path.join(folder, os.path.basename(found)) + "::" + rest)
    return ids


def collect(build, flt, repeat):
    """Work units: (label, argv, env, cwd, repetitions inside argv?)."""
    units = []
    seen = set()
    for name, command, env, cwd in ctest_tests(build):
        exe = command[0]
        if exe.endswith("_test"):
            if exe in seen:
                continue
            seen.add(exe)
            for suite, names in sorted(gtest_suites(exe, env, cwd, flt).items()):
                argv = [exe, "--gtest_filter=" + ":".join(names), "--gtest_repeat=%d" % repeat,
                        "--gtest_brief=1"]
                units.append((suite.rstrip("."), argv, env, cwd, True))
        elif "pytest" in command:
            pytest = command[:command.index("pytest") + 1] + ["-q", "-p", "no:cacheprovider"]
            by_file = {}
            for node in pytest_ids(command, env, cwd, flt):
                by_file.setdefault(node.split("::")[0], []).append(node)
            for path, nodes in sorted(by_file.items()):
                units.append((os.path.basename(path), pytest + nodes, env, cwd, False))
        elif matches(name, flt):
            units.append((name, command, env, cwd, False))
    return units


def failed_gtests(output):
    failures = {}
    for line in output.splitlines():
        if line.startswith("[  FAILED  ] ") and "(" in line:
            test = line[len("[  FAILED  ] "):].split(" ")[0].rstrip(",")
            failures[test] = failures.get(test, 0) + 1
    return failures


def run_unit(unit, core, repeat, report):
    label, argv, env, cwd, repeats_itself = unit
    pinned = ["taskset", "-c", str(core)]
    runs = 1 if repeats_itself else repeat
    failures = {}
    outputs = []
    for _ in range(runs):
        try:
            done = subprocess.run(pinned + argv, env=env, cwd=cwd, capture_output=True, text=True,
                                  errors="replace",
                                  timeout=SECONDS_PER_REPETITION * (repeat if repeats_itself else 1))
            output, code = done.stdout + done.stderr, done.returncode
        except subprocess.TimeoutExpired as hung:
            output = (hung.stdout or b"").decode(errors="replace") if isinstance(hung.stdout, bytes) \
                else (hung.stdout or "")
            output += "\nflaky: timed out (hung)"
            code = -1
        if code != 0:
            found = failed_gtests(output) if repeats_itself else {}
            if not found:
                found = {label: 1}
            for test, count in found.items():
                failures[test] = failures.get(test, 0) + count
            outputs.append(output)
    report(label, failures, outputs)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    flt = parse_filter(sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else "*")
    repeat = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    jobs = int(os.environ.get("FLAKY_JOBS", "1"))
    first_core = int(os.environ.get("FLAKY_CORE", "0"))

    units = collect(build, flt, repeat)
    if not units:
        print("flaky: no test matches", file=sys.stderr)
        return 2
    print("flaky: %d groups of tests, %d times each, %d worker(s) from core %d"
          % (len(units), repeat, jobs, first_core), flush=True)

    lock = threading.Lock()
    pending = list(reversed(units))
    all_failures = {}
    failed_outputs = []

    def report(label, failures, outputs):
        with lock:
            state = "FAILED " + ", ".join("%s %d/%d" % (t, n, repeat) for t, n in sorted(failures.items())) \
                if failures else "ok"
            print("flaky: %s: %s" % (label, state), flush=True)
            all_failures.update(failures)
            failed_outputs.extend(outputs[:1])

    def worker(core):
        busy = subprocess.Popen(["taskset", "-c", str(core), "sh", "-c", "while :; do :; done"])
        try:
            while True:
                with lock:
                    if not pending:
                        return
                    unit = pending.pop()
                run_unit(unit, core, repeat, report)
        finally:
            busy.kill()
            busy.wait()

    threads = [threading.Thread(target=worker, args=(first_core + k,)) for k in range(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    if all_failures:
        for output in failed_outputs:
            print("----- output of a failed run (last 80 lines)")
            print("\n".join(output.splitlines()[-80:]))
        print("flaky: FAILED: " + ", ".join("%s %d/%d" % (t, n, repeat)
                                           for t, n in sorted(all_failures.items())))
        return 1
    print("flaky: no failure in %d runs of %d groups" % (repeat, len(units)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
