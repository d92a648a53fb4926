#!/usr/bin/env python3
"""Fails when a room of a library includes a room it does not use.

    cmake/check_rooms.py FOLDER TABLE

FOLDER is the library's source folder; TABLE is the table cmake/Rooms.cmake
writes from the rooms' declarations, one entry a line:

    prefix <the folder as include lines name it, e.g. Interfaces/TROBIX/impl>
    room <name> <subfolder> <rooms it uses...>
    allow <file> -> <header>     (both relative to FOLDER)

Every source and header below FOLDER belongs to the room of its subfolder; it
may include its own room and the rooms its room uses. Tests (*_test.cpp and
the test support headers, whose names say Test or Fixture) and fuzz/ folders
may include anything. An include names a header of the library by the prefix,
in quotes or angle brackets, or, in quotes, by a path relative to the
including file's folder ("../lob/X.hpp"); ".." is resolved either way. A file
outside every room, an include of a header
outside every room, an include of a room not used and an allow entry that no
longer matches an include line are each reported with file, line and rule,
and make the check fail.
"""

import os
import posixpath
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)')
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")


def read_table(path):
    prefix = None
    rooms = {}
    folders = {}
    allowed = set()
    with open(path) as table:
        for number, line in enumerate(table, 1):
            words = line.split()
            if not words:
                continue
            if words[0] == "prefix" and len(words) == 2:
                prefix = words[1].rstrip("/") + "/"
            elif words[0] == "room" and len(words) >= 3:
                rooms[words[1]] = set(words[3:])
                folders[words[2]] = words[1]
            elif words[0] == "allow" and len(words) == 4 and words[2] == "->":
                allowed.add((words[1], words[3]))
            else:
                sys.exit(f"{path}:{number}: not an entry of the rooms table: {line.strip()}")
    if prefix is None:
        sys.exit(f"{path}: the rooms table names no prefix")
    return prefix, rooms, folders, allowed


def library_header(name, quoted, relative, prefix):
    """The header an include line names, relative to the library's folder;
    None for a header outside the library."""
    if name.startswith(prefix):
        header = posixpath.normpath(name[len(prefix):])
    elif quoted:
        header = posixpath.normpath(posixpath.join(posixpath.dirname(relative), name))
    else:
        return None
    if header == ".." or header.startswith("../"):
        return None
    return header


def is_test(relative):
    parts = relative.split("/")
    if "fuzz" in parts[:-1]:
        return True
    name = parts[-1]
    stem = os.path.splitext(name)[0]
    return name.endswith("_test.cpp") or "Test" in stem or "Fixture" in stem


def check(folder, table):
    prefix, rooms, folders, allowed = read_table(table)
    problems = []
    used_allowances = set()

    def rule(room):
        uses = sorted(rooms[room])
        return f"room {room} uses " + (", ".join(uses) if uses else "no other room")

    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder).replace(os.sep, "/")
            if is_test(relative):
                continue
            top = relative.split("/")[0]
            room = folders.get(top) if "/" in relative else None
            if room is None:
                problems.append(f"{path}:1: {relative} is in no room: every source and header of the library "
                                f"lives in the folder of a declared room")
                continue
            with open(path, errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted = match.group(1) is not None
                    header = library_header(match.group(1) if quoted else match.group(2), quoted, relative, prefix)
                    if header is None:
                        continue
                    target_top = header.split("/")[0]
                    target = folders.get(target_top) if "/" in header else None
                    if target == room or (target is not None and target in rooms[room]):
                        continue
                    if (relative, header) in allowed:
                        used_allowances.add((relative, header))
                        continue
                    if target is None:
                        problems.append(f"{path}:{number}: includes {header}, which is in no room ({rule(room)})")
                    else:
                        problems.append(f"{path}:{number}: room {room} includes {header} of room {target}, "
                                        f"which it does not use ({rule(room)})")
    for relative, header in sorted(allowed - used_allowances):
        problems.append(f"{table}:1: the allowance {relative} -> {header} matches no include line that needs "
                        f"it any more: delete it")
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
