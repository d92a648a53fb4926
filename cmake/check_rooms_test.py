#!/usr/bin/env python3
"""Cases of cmake/check_rooms.py: each a small tree of rooms, a table, and
the problems the check must report (empty: the tree passes); and, given the
cmake executable, the declarations cmake/Rooms.cmake refuses.

    cmake/check_rooms_test.py [CMAKE]
"""

import os
import subprocess
import sys
import tempfile

from check_cases import case_holds

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_rooms.py")
P = "lib/impl"

# The library lib/impl below a root src/, with two rooms: low uses nothing,
# high uses low. Both compile with the include directories src/ and
# src/lib/impl/ (so "high/B.hpp" names a header of high too). Beside the
# library: the outside libraries ext and other, the shared folders pub and
# face (whose declarations room high defines, but for face/Types.hpp), the test support ts and a
# folder of the root that is no library (stray). A case's files are named
# relative to the library's folder ("../../ext/E.hpp" is an outside one); a
# file given as ("link", target) is a symbolic link to target.
TABLE = """root {src}
room low low
room high high low
include low {src}|{src}/lib/impl
include high {src}|{src}/lib/impl
library ext {src}/ext
library other {src}/other
shared {src}/pub
shared {src}/face high
shared {src}/face/Types.hpp
tests {src}/ts
"""
# A third room, above high.
TOP = "room top top high\ninclude top {src}|{src}/lib/impl\n"
EXT = {"../../ext/E.hpp": "", "../../other/O.hpp": "", "../../pub/P.hpp": "", "../../stray/S.hpp": ""}

CASES = [
    # name, files {path: text}, extra table lines, expected fragments of the report ([] = passes)
    ("a use the room declares", {"high/A.cpp": f'#include "{P}/low/B.hpp"\n', "low/B.hpp": ""}, "", []),
    ("an include of its own room", {"low/A.cpp": f'#include "{P}/low/B.hpp"\n', "low/B.hpp": ""}, "", []),
    ("an include of a room not used",
     {"low/A.cpp": '#include <vector>\n\n  #  include "' + P + '/high/B.hpp"\n', "high/B.hpp": ""}, "",
     ["low/A.cpp:3: room low includes high/B.hpp of room high, which it does not use (room low uses no other room "
      "and declares no outside library)"]),
    ("a header is checked as a source is",
     {"low/A.hpp": f'#include "{P}/high/B.hpp"\n', "high/B.hpp": ""}, "",
     ["low/A.hpp:1: room low includes high/B.hpp of room high"]),
    # Tests: a room's tests link the room and the rooms it reaches through its uses, nothing above.
    ("tests include their room, the rooms it reaches, outside libraries and test support",
     {"top/A_test.cpp": '#include "low/B.hpp"\n#include "top/C.hpp"\n#include "ext/E.hpp"\n#include "ts/T.hpp"\n',
      "top/TopFixture.hpp": '#include "high/B.hpp"\n', "low/B.hpp": "", "high/B.hpp": "", "top/C.hpp": "",
      "../../ts/T.hpp": '#include "lib/impl/high/B.hpp"\n', **EXT}, TOP, []),
    ("tests, test support and fuzzers of a room that include a room above it",
     {"low/A_test.cpp": f'#include "{P}/high/B.hpp"\n', "low/LowFixture.hpp": f'#include "{P}/high/B.hpp"\n',
      "low/LowTestSupport.hpp": f'#include "{P}/high/B.hpp"\n', "low/fuzz/A.hpp": f'#include "{P}/high/B.hpp"\n',
      "high/B.hpp": ""}, "",
     ["low/A_test.cpp:1: the tests of room low include high/B.hpp of room high, which room low does not reach "
      "(the tests of room low may include it, no other room, outside libraries and test support)",
      "low/LowFixture.hpp:1: the tests of room low include high/B.hpp", "low/LowTestSupport.hpp:1: the tests",
      "low/fuzz/A.hpp:1: the tests of room low include high/B.hpp"]),
    ("a test that reaches a room above its own through test support",
     {"low/A_test.cpp": '#include "low/B.hpp"\n#include "ts/T.hpp"\n', "low/B.hpp": "",
      "../../ts/T.hpp": '#include "D.hpp"\n', "../../ts/D.hpp": '#include "ts/T.hpp"\n#include "high/B.hpp"\n',
      "high/B.hpp": ""}, "",
     ["low/A_test.cpp:2: the tests of room low include high/B.hpp of room high through ts/T.hpp and ts/D.hpp"]),
    ("a test a room reaches only through a room it does not use",
     {"high/A_test.cpp": '#include "top/C.hpp"\n', "top/C.hpp": ""}, TOP,
     ["high/A_test.cpp:1: the tests of room high include top/C.hpp of room top"]),
    ("a shared header is every room's, and its defining room's for tests",
     {"low/A.cpp": '#include "face/F.hpp"\n', "low/A_test.cpp": '#include "face/F.hpp"\n',
      "high/A_test.cpp": '#include "face/F.hpp"\n', "low/B_test.cpp": '#include "face/Types.hpp"\n',
      "../../face/F.hpp": "", "../../face/Types.hpp": ""}, "",
     ["low/A_test.cpp:1: the tests of room low include face/F.hpp of room high"]),
    ("the tests outside every room folder are the loose room's",
     {"A_test.cpp": '#include "high/B.hpp"\n', "fuzz/F.hpp": '#include "high/B.hpp"\n',
      "fuzz/F_test.cpp": '#include "lib/impl/fuzz/F.hpp"\n', "high/B.hpp": ""}, "loose high\n", []),
    ("a loose test that includes a room above the loose room",
     {"A_test.cpp": '#include "high/B.hpp"\n', "fuzz/F.hpp": '#include "high/B.hpp"\n', "high/B.hpp": ""},
     "loose low\n", ["A_test.cpp:1: the tests of room low include high/B.hpp of room high",
                     "fuzz/F.hpp:1: the tests of room low include high/B.hpp of room high"]),
    ("an allowed crossing", {"low/A.cpp": f'#include "{P}/high/B.hpp"\n', "high/B.hpp": ""},
     "allow low/A.cpp -> high/B.hpp\n", []),
    ("an allowance covers its own line only",
     {"low/A.cpp": f'#include "{P}/high/B.hpp"\n#include "{P}/high/C.hpp"\n', "high/B.hpp": "", "high/C.hpp": ""},
     "allow low/A.cpp -> high/B.hpp\n", ["low/A.cpp:2: room low includes high/C.hpp"]),
    ("an allowance no include needs", {"low/A.cpp": ""}, "allow low/A.cpp -> high/B.hpp\n",
     ["the allowance low/A.cpp -> high/B.hpp matches no include line that needs it any more"]),
    ("a source outside every room", {"Loose.cpp": "", "other/A.cpp": ""}, "",
     ["Loose.cpp is in no room", "other/A.cpp is in no room"]),
    ("an include of a loose header", {"high/A.cpp": f'#include "{P}/Loose.hpp"\n', "Loose.hpp": ""}, "",
     ["high/A.cpp:1: includes Loose.hpp, which is in no room"]),
    ("an angle include of a room not used", {"low/A.cpp": f'#include <{P}/high/B.hpp>\n', "high/B.hpp": ""}, "",
     ["low/A.cpp:1: room low includes high/B.hpp of room high"]),
    ("a relative include of a room not used",
     {"low/sub/A.cpp": '#include "../../high/B.hpp"\n', "low/A.hpp": '#include "./../high/C.hpp"\n',
      "high/B.hpp": "", "high/C.hpp": ""}, "",
     ["low/sub/A.cpp:1: room low includes high/B.hpp of room high", "low/A.hpp:1: room low includes high/C.hpp"]),
    ("a path that climbs out of the room it names and back",
     {"low/A.cpp": f'#include "{P}/low/../high/B.hpp"\n', "high/B.hpp": ""}, "",
     ["low/A.cpp:1: room low includes high/B.hpp of room high"]),
    ("relative includes of rooms used and of a loose header",
     {"high/A.cpp": '#include "../low/B.hpp"\n#include "B.hpp"\n#include "../Loose.hpp"\n', "low/B.hpp": "",
      "high/B.hpp": "", "Loose.hpp": ""}, "",
     ["high/A.cpp:3: includes Loose.hpp, which is in no room", "Loose.hpp is in no room"]),
    ("includes found nowhere are not the check's",
     {"low/A.cpp": '#include "viz/base/string.hpp"\n#include "Local.hpp"\n#include <vector>\n'
                   '#include "../../outside/C.hpp"\n'}, "", []),
    # Each spelling below names a header of high from low; the compiler finds it, and so must the check.
    ("a path through the library's parent and back",
     {"low/A.cpp": f'#include "{P}/../impl/high/B.hpp"\n', "high/B.hpp": ""}, "",
     ["low/A.cpp:1: room low includes high/B.hpp of room high"]),
    ("a relative path that climbs above the library and back",
     {"low/A.cpp": '#include "../../impl/high/B.hpp"\n', "high/B.hpp": ""}, "",
     ["low/A.cpp:1: room low includes high/B.hpp of room high"]),
    ("an angle include through the library's parent",
     {"low/A.cpp": f'#include <{P}/low/../../impl/high/B.hpp>\n', "high/B.hpp": ""}, "",
     ["low/A.cpp:1: room low includes high/B.hpp of room high"]),
    ("a name found in a later include directory",
     {"low/A.cpp": '#include "high/B.hpp"\n', "high/B.hpp": ""}, "",
     ["low/A.cpp:1: room low includes high/B.hpp of room high"]),
    ("a quoted name in the including file's folder comes before the include directories",
     {"low/A.cpp": '#include "high/B.hpp"\n', "low/high/B.hpp": "", "high/B.hpp": ""}, "", []),
    ("an angle name skips the including file's folder",
     {"low/A.cpp": '#include <high/B.hpp>\n', "low/high/B.hpp": "", "high/B.hpp": ""}, "",
     ["low/A.cpp:1: room low includes high/B.hpp of room high"]),
    ("a symbolic link in the room to a header of a room not used",
     {"low/A.cpp": '#include "Alias.hpp"\n', "low/Alias.hpp": ("link", "../high/B.hpp"), "high/B.hpp": ""}, "",
     ["low/A.cpp:1: room low includes high/B.hpp of room high"]),
    ("a symbolic link in the room to the folder of a room not used",
     {"low/A.cpp": '#include "up/B.hpp"\n', "low/up": ("link", "../high"), "high/B.hpp": ""}, "",
     ["low/A.cpp:1: room low includes high/B.hpp of room high"]),
    # Outside libraries: declared per room.
    ("an outside library the room declares, and the shared folder",
     {"high/A.cpp": '#include "ext/E.hpp"\n#include "pub/P.hpp"\n', **EXT}, "outside high ext\n", []),
    ("an outside library the room does not declare",
     {"low/A.cpp": '#include "ext/E.hpp"\n', "high/A.cpp": '#include "ext/E.hpp"\n#include "other/O.hpp"\n',
      **EXT}, "outside high ext\n",
     ["low/A.cpp:1: room low includes ext/E.hpp of the outside library ext, which it does not declare "
      "(room low uses no other room and declares no outside library)",
      "high/A.cpp:2: room high includes other/O.hpp of the outside library other, which it does not declare"]),
    ("an outside library reached by a relative path or a link",
     {"low/A.cpp": '#include "../../ext/E.hpp"\n#include "Alias.hpp"\n',
      "low/Alias.hpp": ("link", "../../../ext/E.hpp"), **EXT}, "",
     ["low/A.cpp:1: room low includes ext/E.hpp of the outside library ext",
      "low/A.cpp:2: room low includes ext/E.hpp of the outside library ext"]),
    ("an outside library the room declares and does not include",
     {"high/A.cpp": '#include "ext/E.hpp"\n', **EXT}, "outside high ext other\n",
     ["room high declares the outside library other, which no source or header of the room includes"]),
    ("a header of the root in no library",
     {"low/A.cpp": '#include "stray/S.hpp"\n', **EXT}, "",
     ["low/A.cpp:1: includes stray/S.hpp, which is in no room and no outside library"]),
]


def run(files, extra):
    with tempfile.TemporaryDirectory() as top:
        src = os.path.join(os.path.realpath(top), "src")
        folder = os.path.join(src, P)
        os.makedirs(folder)
        for path, text in files.items():
            full = os.path.normpath(os.path.join(folder, path))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if isinstance(text, tuple):
                os.symlink(text[1], full)
                continue
            with open(full, "w") as f:
                f.write(text)
        table = os.path.join(top, "rooms.txt")
        with open(table, "w") as f:
            f.write((TABLE + extra).format(src=src))
        result = subprocess.run([sys.executable, CHECK, folder, table], capture_output=True, text=True)
        return result.returncode, result.stderr.replace(folder + "/", "")


# Declarations that must stop the configuration: name, the trobix_room calls, the message.
REFUSED = [
    ("a use of a room declared later", "trobix_room(NAME low USES high)\ntrobix_room(NAME high)",
     "Room low of fixture uses high, which is not declared before it"),
    ("rooms that use each other", "trobix_room(NAME a USES b)\ntrobix_room(NAME b USES a)",
     "Room a of fixture uses b, which is not declared before it"),
    ("a room that uses itself", "trobix_room(NAME a USES a)", "Room a of fixture uses a, which is not declared"),
    ("a room declared twice", "trobix_room(NAME a TARGET t)\ntrobix_room(NAME a TARGET t)",
     "Room a of fixture is declared twice"),
    ("an outside library the library does not list",
     "set(TROBIX_ROOMS_OUTSIDE ext)\ntrobix_room(NAME a TARGET t OUTSIDE ext other)",
     "Room a of fixture declares other, which is not one of the outside libraries of fixture"),
]


def configure(cmake, declarations):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.18)\nproject(fixture NONE)\n"
                    f"include({HERE}/Rooms.cmake)\nset(TROBIX_ROOMS_OF fixture)\nadd_custom_target(t)\n"
                    f"{declarations}\n")
        result = subprocess.run([cmake, "-S", folder, "-B", os.path.join(folder, "build")], capture_output=True,
                                text=True)
        return result.returncode, " ".join((result.stdout + result.stderr).split())


def main():
    failures = 0
    if len(sys.argv) > 1:
        for name, declarations, message in REFUSED:
            code, report = configure(sys.argv[1], declarations)
            if code == 0 or message not in report:
                failures += 1
                print(f"{name}: {'configured' if code == 0 else 'refused otherwise'}\n{report}")
    for name, files, extra, expected in CASES:
        code, report = run(files, extra)
        if not case_holds(name, code, report, expected):
            failures += 1
    cases = len(CASES) + (len(REFUSED) if len(sys.argv) > 1 else 0)
    print(f"{cases - failures} of {cases} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
