#!/usr/bin/env python3
"""Fails when a room of a library needs a symbol that only a room it does not
use defines: a dependency the include check (check_rooms.py) cannot see, as it
goes through a declaration in a lower room or in the public headers while the
definition lives in a higher room.

    cmake/check_room_symbols.py TABLE OBJECTS [NM]

TABLE is the rooms table cmake/Rooms.cmake writes (its room lines: name,
folder, the rooms it uses); OBJECTS names each room's compiled objects, one
room a line:

    objects <room> <object or archive>;<object or archive>;...

A room may use what the rooms it uses use in turn (their headers' inline code
calls those). Each undefined symbol of a room that neither the room itself nor
a room it uses defines, but another room does, is reported with the symbol,
the room defining it and the room using it, and makes the check fail.
Symbols no room defines come from outside the library and are not the
check's.
"""

import concurrent.futures
import subprocess
import sys

# nm's posix format: a name, its type, then value and size where defined.
UNDEFINED = {"U"}
WEAK_UNDEFINED = {"w", "v"}


def read_table(path):
    uses = {}
    with open(path) as table:
        for line in table:
            words = line.split()
            if len(words) >= 3 and words[0] == "room":
                uses[words[1]] = set(words[3:])
    return uses


def read_objects(path):
    objects = {}
    with open(path) as listing:
        for number, line in enumerate(listing, 1):
            words = line.split(None, 2)
            if not words:
                continue
            if len(words) != 3 or words[0] != "objects":
                sys.exit(f"{path}:{number}: not an entry of the objects list: {line.strip()}")
            objects[words[1]] = [o for o in words[2].strip().split(";") if o]
    return objects


def symbols(nm, files):
    """The symbols the files define and those they need, mangled."""
    defined, needed = set(), set()
    if not files:
        return defined, needed
    try:
        result = subprocess.run([nm, "-P"] + files, capture_output=True, text=True)
    except OSError as e:
        sys.exit(f"cannot run the symbol lister {nm}: {e.strerror}")
    if result.returncode != 0:
        sys.exit(f"{nm} failed: {result.stderr.strip()}")
    for line in result.stdout.splitlines():
        words = line.split()
        if len(words) < 2 or line.endswith(":"):
            continue
        name, kind = words[0], words[1]
        if kind in UNDEFINED:
            needed.add(name)
        elif (kind.isupper() or kind in "ui") and kind not in WEAK_UNDEFINED:
            # A local symbol (lower case) defines nothing another object can
            # use: counted, it could stand for an outside symbol of its name.
            defined.add(name)
    return defined, needed


def reachable(uses, room):
    seen, todo = set(), [room]
    while todo:
        for used in uses.get(todo.pop(), ()):
            if used not in seen:
                seen.add(used)
                todo.append(used)
    return seen


def demangle(names):
    try:
        result = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
    except OSError:
        return dict(zip(names, names))
    shown = result.stdout.splitlines() if result.returncode == 0 else []
    return dict(zip(names, shown)) if len(shown) == len(names) else dict(zip(names, names))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    nm = sys.argv[3] if len(sys.argv) == 4 else "nm"
    uses = read_table(sys.argv[1])
    objects = read_objects(sys.argv[2])
    unknown = sorted(set(objects) - set(uses))
    if unknown:
        sys.exit(f"{sys.argv[2]}: rooms not in the table: {' '.join(unknown)}")
    # One nm a room, side by side: the build waits for this step.
    with concurrent.futures.ThreadPoolExecutor(min(4, len(objects) or 1)) as pool:
        read = dict(zip(objects, pool.map(lambda files: symbols(nm, files), objects.values())))
    defined = {room: found[0] for room, found in read.items()}
    needed = {room: found[1] for room, found in read.items()}
    crossings = []
    for room in objects:
        allowed = reachable(uses, room) | {room}
        for name in sorted(needed[room]):
            if any(name in defined[r] for r in allowed if r in defined):
                continue
            owners = sorted(r for r in defined if name in defined[r])
            if owners:
                crossings.append((room, name, owners))
    if not crossings:
        return 0
    shown = demangle(sorted({name for _, name, _ in crossings}))
    for room, name, owners in crossings:
        print(f"room {room} uses {shown[name]}, defined in room {' and '.join(owners)}, "
              f"which it does not use", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
