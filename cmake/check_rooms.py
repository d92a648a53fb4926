#!/usr/bin/env python3
"""Fails when a room of a library includes a room it does not use, or an
outside library it does not declare.

    cmake/check_rooms.py FOLDER TABLE

FOLDER is the library's source folder; TABLE is the table cmake/Rooms.cmake
writes from the rooms' declarations, one entry a line:

    root <the folder every project header lives in, e.g. .../src>
    room <name> <subfolder> <rooms it uses...>
    outside <room> <outside libraries it declares...>
    include <room> <include directory>|<include directory>|...
    library <name> <folder>      (an outside library and its source folder)
    shared <path> [<room>]       (a folder or header every room may include; what
                                  it declares the room named defines, so tests
                                  include it as that room's)
    allow <file> -> <header>     (the file relative to FOLDER, the header as
                                  the report names it)

Every source and header below FOLDER belongs to the room of its subfolder.
Each include line is resolved on the file system as the compiler resolves
it: a quoted name in the including file's folder first, then, quoted or in
angle brackets, in the include directories of the room's target in their
order. The header found is judged by the folder it really lives in, after
"..", "." and symbolic links are resolved, whatever the include line's
spelling. A room may include its own room, the rooms it uses, the outside
libraries it declares and the shared folders; a header below the root in
none of these places, a header of a room not used, a header of an outside
library not declared, a source outside every room, an outside library a
room declares and never includes and an allow entry no include line needs
any more are each reported with file, line and rule, and make the check
fail. A name found nowhere (a system header) is not the check's. Tests
(*_test.cpp, the test support headers, whose names say Test or Fixture, and
what fuzz/ folders hold) have a rule of their own: they may include their
room, the rooms it reaches through its uses, outside libraries and test
support, and the test support headers they include are followed on.
"""

import os
import re
import sys

from check_room_symbols import reachable

INCLUDE = re.compile(r'\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)')
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")


class Table:
    def __init__(self, path):
        self.path = path
        self.root = None
        self.uses = {}        # room -> rooms it uses
        self.folders = {}     # subfolder -> room
        self.outside = {}     # room -> outside libraries it declares
        self.includes = {}    # room -> include directories, in order
        self.libraries = {}   # real folder -> outside library
        self.shared = {}      # real folder -> the room that defines what it declares, or None
        self.tests = []       # real folders
        self.loose = None     # the room whose tests the loose test files are
        self.allowed = set()
        with open(path) as table:
            for number, line in enumerate(table, 1):
                words = line.split()
                if not words:
                    continue
                kind = words[0]
                if kind == "root" and len(words) >= 2:
                    self.root = real(line.split(None, 1)[1].strip())
                elif kind == "room" and len(words) >= 3:
                    self.uses[words[1]] = set(words[3:])
                    self.folders[words[2]] = words[1]
                elif kind == "outside" and len(words) >= 2:
                    self.outside.setdefault(words[1], set()).update(words[2:])
                elif kind == "include" and len(words) >= 2:
                    rest = line.split(None, 2)[2].strip() if len(words) > 2 else ""
                    self.includes[words[1]] = [d for d in rest.split("|") if d]
                elif kind == "library" and len(words) >= 3:
                    self.libraries[real(line.split(None, 2)[2].strip())] = words[1]
                elif kind == "shared" and len(words) in (2, 3):
                    self.shared[real(words[1])] = words[2] if len(words) == 3 else None
                elif kind == "tests" and len(words) >= 2:
                    self.tests.append(real(line.split(None, 1)[1].strip()))
                elif kind == "loose" and len(words) == 2:
                    self.loose = words[1]
                elif kind == "allow" and len(words) == 4 and words[2] == "->":
                    self.allowed.add((words[1], words[3]))
                else:
                    sys.exit(f"{path}:{number}: not an entry of the rooms table: {line.strip()}")
        if self.root is None:
            sys.exit(f"{path}: the rooms table names no root")
        for room in self.outside:
            if room not in self.uses:
                sys.exit(f"{path}: outside libraries declared for {room}, which is no room")
            unknown = sorted(self.outside[room] - set(self.libraries.values()))
            if unknown:
                sys.exit(f"{path}: room {room} declares {', '.join(unknown)}, which the table names as no "
                         f"outside library")


def real(path):
    return os.path.realpath(path)


def inside(path, folder):
    """PATH relative to FOLDER when it lies below it, else None (both real)."""
    if path == folder or not path.startswith(folder.rstrip(os.sep) + os.sep):
        return None
    return os.path.relpath(path, folder).replace(os.sep, "/")


def resolve(name, quoted, including_folder, include_dirs):
    """The real path of the header the compiler finds for the include line,
    or None when it is found in none of the places the table names."""
    places = ([including_folder] if quoted else []) + include_dirs
    for place in places:
        candidate = os.path.join(place, name)
        if os.path.isfile(candidate):
            return real(candidate)
    return None


def is_test(relative):
    parts = relative.split("/")
    if "fuzz" in parts[:-1]:
        return True
    name = parts[-1]
    stem = os.path.splitext(name)[0]
    return name.endswith("_test.cpp") or "Test" in stem or "Fixture" in stem


class Header:
    """Where a resolved header lives: a room, an outside library, a shared
    folder, test support, or nowhere the table knows; and the name reports
    give it. The library's test files outside every room folder are the
    loose room's."""

    def __init__(self, table, folder, path, test=False):
        self.room = self.library = None
        self.shared = self.tests = False
        self.known = True
        relative = inside(path, folder)
        if relative is not None:
            self.name = relative
            self.room = table.folders.get(relative.split("/")[0]) if "/" in relative else None
            if self.room is None and is_test(relative):
                self.room = table.loose
            return
        self.name = inside(path, table.root) or path
        shared = [f for f in table.shared if f == path or inside(path, f) is not None]
        self.shared = bool(shared)
        # The nearest entry speaks for the header: a file named apart from its folder.
        if test and shared and table.shared[max(shared, key=len)] is not None:
            self.room = table.shared[max(shared, key=len)]
        self.tests = any(inside(path, f) is not None for f in table.tests)
        owners = [f for f in table.libraries if inside(path, f) is not None]
        if owners:
            self.library = table.libraries[max(owners, key=len)]
        self.known = inside(path, table.root) is not None


def includes(path, include_dirs):
    """(line number, real path) of each include line of the file that names a
    header the compiler finds."""
    found = []
    with open(path, errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                quoted = match.group(1) is not None
                header = resolve(match.group(1) if quoted else match.group(2), quoted, os.path.dirname(path),
                                 include_dirs)
                if header is not None:
                    found.append((number, header))
    return found


def check(folder, table_path):
    table = Table(table_path)
    folder = real(folder)
    problems = []
    used_allowances = set()
    included_libraries = {room: set() for room in table.uses}

    def rule(room):
        uses = sorted(table.uses[room])
        outside = sorted(table.outside.get(room, ()))
        return (f"room {room} uses " + (", ".join(uses) if uses else "no other room") +
                " and declares " + (", ".join(outside) if outside else "no outside library"))

    def test_rule(room):
        reached = sorted(reachable(table.uses, room))
        return (f"the tests of room {room} may include it, " + (", ".join(reached) if reached else "no other room") +
                ", outside libraries and test support")

    def through_tests(path, include_dirs, seen):
        """The headers a test support header includes, test support followed
        on: (header, the chain of test support headers that leads to it)."""
        found = []
        for _, header in includes(path, include_dirs):
            name = inside(header, table.root) or header
            if any(inside(header, f) is not None for f in table.tests):
                if header not in seen:
                    seen.add(header)
                    found += [(h, [name] + chain) for h, chain in through_tests(header, include_dirs, seen)]
            else:
                found.append((header, []))
        return found

    def judge_test(path, relative, number, room, found, chain):
        header = Header(table, folder, found, test=True)
        if header.room is None and (header.library is not None or header.shared or header.tests or not header.known):
            return
        if header.room is not None and (header.room == room or header.room in reachable(table.uses, room)):
            return
        if (relative, header.name) in table.allowed:
            used_allowances.add((relative, header.name))
            return
        via = f" through {' and '.join(chain)}" if chain else ""
        if header.room is not None:
            problems.append(f"{path}:{number}: the tests of room {room} include {header.name} of room {header.room}"
                            f"{via}, which room {room} does not reach ({test_rule(room)}): a test that needs a "
                            f"higher room belongs to the highest room it includes")
        else:
            problems.append(f"{path}:{number}: the tests of room {room} include {header.name}{via}, which is in no "
                            f"room and no outside library")

    def judge(path, relative, number, room, found):
        header = Header(table, folder, found)
        if header.room is not None and (header.room == room or header.room in table.uses[room]):
            return
        if header.library is not None and header.library in table.outside.get(room, ()):
            included_libraries[room].add(header.library)
            return
        if header.room is None and header.library is None and (header.shared or not header.known):
            return
        if (relative, header.name) in table.allowed:
            used_allowances.add((relative, header.name))
            return
        if header.room is not None:
            problems.append(f"{path}:{number}: room {room} includes {header.name} of room "
                            f"{header.room}, which it does not use ({rule(room)})")
        elif header.library is not None:
            problems.append(f"{path}:{number}: room {room} includes {header.name} of the outside "
                            f"library {header.library}, which it does not declare ({rule(room)})")
        else:
            problems.append(f"{path}:{number}: includes {header.name}, which is in no room and no "
                            f"outside library ({rule(room)})")

    for walked_root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(walked_root, name)
            # A link to nothing is no source the compiler could read.
            if not name.endswith(SOURCE_SUFFIXES) or not os.path.isfile(path):
                continue
            relative = os.path.relpath(path, folder).replace(os.sep, "/")
            top = relative.split("/")[0]
            room = table.folders.get(top) if "/" in relative else None
            test = is_test(relative)
            if room is None and test:
                room = table.loose
            if room is None:
                if not test:
                    problems.append(f"{path}:1: {relative} is in no room: every source and header of the library "
                                    f"lives in the folder of a declared room")
                continue
            include_dirs = table.includes.get(room, [])
            for number, found in includes(path, include_dirs):
                if not test:
                    judge(path, relative, number, room, found)
                elif any(inside(found, f) is not None for f in table.tests):
                    for header, chain in through_tests(found, include_dirs, {found}):
                        judge_test(path, relative, number, room, header,
                                   [inside(found, table.root) or found] + chain)
                else:
                    judge_test(path, relative, number, room, found, [])
    for room in sorted(table.outside):
        for library in sorted(table.outside[room] - included_libraries[room]):
            problems.append(f"{table_path}:1: room {room} declares the outside library {library}, which no "
                            f"source or header of the room includes: delete it")
    for relative, header in sorted(table.allowed - used_allowances):
        problems.append(f"{table_path}:1: the allowance {relative} -> {header} matches no include line that "
                        f"needs it any more: delete it")
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    problems = check(sys.argv[1], sys.argv[2])
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} include(s) cross a room boundary their room does not declare", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
