#!/usr/bin/env python3
"""Prints what failed in a ctest run, from the log ctest wrote with --output-log.

    tests/failures.py CTEST_LOG

A failing suite's output may run to thousands of lines and sit far up a CI
log. This prints, at the end, each failed ctest test by name and, for a
GoogleTest executable, the output of each failed test case only (from its
"[ RUN      ]" line to its "[  FAILED  ]" line, or to the end where the
process died inside it); for any other test the last lines of its output.
"""

import re
import sys

RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(.*)$")
START = re.compile(r"^\s*Start\s+\d+: ")
END_OF_RUN = re.compile(r"^\d+% tests passed|^The following tests FAILED:|^Total Test time")
TAIL_LINES = 80


def failed_blocks(lines):
    """(name, status, output lines) of each failed test, in the order ctest reported them."""
    blocks = []
    current = None
    for line in lines:
        result = RESULT.match(line)
        if result or START.match(line) or END_OF_RUN.match(line):
            current = None
        if result and not result.group(2).startswith("Passed"):
            current = (result.group(1), result.group(2).strip(" *"), [])
            blocks.append(current)
        elif current is not None:
            current[2].append(line)
    return blocks


def gtest_sections(output):
    """The output of each failed GoogleTest case; empty when the output is not GoogleTest's."""
    sections = []
    running = None
    body = []
    for line in output:
        if line.startswith("[ RUN      ] "):
            running, body = line[13:].strip(), [line]
        elif running is not None:
            body.append(line)
            if line.startswith("[       OK ] ") or line.startswith("[  SKIPPED ] "):
                running = None
            elif line.startswith("[  FAILED  ] ") and line[13:].split(" ")[0].rstrip(",") == running:
                sections.append(body)
                running = None
    if running is not None:  # the process ended inside this test
        sections.append(body)
    return sections


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], errors="replace") as log:
        lines = log.read().splitlines()
    blocks = failed_blocks(lines)
    if not blocks:
        print("failures: the log names no failed test; see the output above")
        return 0
    for name, status, output in blocks:
        print("=" * 78)
        print("FAILED: %s (%s)" % (name, status))
        sections = gtest_sections(output)
        if sections:
            for section in sections:
                print("\n".join(section[:400]))
                if len(section) > 400:
                    print("... (%d more lines)" % (len(section) - 400))
            summary = [l for l in output if l.startswith("[  FAILED  ] ") and "(" in l]
            if summary:
                print("\n".join(summary))
        else:
            print("\n".join(output[-TAIL_LINES:]))
    print("=" * 78)
    print("failed tests: " + ", ".join(name for name, _, _ in blocks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
