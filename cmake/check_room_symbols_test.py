#!/usr/bin/env python3
"""Cases of cmake/check_room_symbols.py: each a few rooms of small C objects
compiled here, and the crossings the check must report (empty: they pass).

    cmake/check_room_symbols_test.py CC [NM]
"""

import os
import subprocess
import sys
import tempfile

from check_cases import case_holds

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_room_symbols.py")

# Three rooms: low uses nothing, middle uses low, high uses middle.
TABLE = "prefix lib/impl\nroom low low\nroom middle middle low\nroom high high middle\n"

CASES = [
    # name, {room: [C sources, one object each]}, expected fragments of the report ([] = passes)
    ("a use of a room below", {"low": ["int low_f(void) { return 1; }"],
                               "middle": ["int low_f(void); int middle_f(void) { return low_f(); }"]}, []),
    ("a use of a room the used room uses", {"low": ["int low_f(void) { return 1; }"],
                                            "high": ["int low_f(void); int high_f(void) { return low_f(); }"]}, []),
    ("a use of another object of the same room",
     {"middle": ["int middle_g(void) { return 2; }", "int middle_g(void); int middle_f(void) { return middle_g(); }"]},
     []),
    ("a symbol from outside the library", {"low": ["int puts(const char*); int low_f(void) { return puts(\"\"); }"]},
     []),
    ("a use of a room above",
     {"low": ["int high_f(void); int low_f(void) { return high_f(); }"], "high": ["int high_f(void) { return 3; }"]},
     ["room low uses high_f, defined in room high, which it does not use"]),
    ("a data symbol of a room above, from a room between",
     {"middle": ["extern int high_d; int middle_f(void) { return high_d; }"], "high": ["int high_d = 4;"]},
     ["room middle uses high_d, defined in room high"]),
    ("one crossing among uses that hold",
     {"low": ["int low_g(void) { return 5; }"],
      "middle": ["int low_g(void); int high_f(void); int middle_f(void) { return low_g() + high_f(); }"],
      "high": ["int high_f(void) { return 3; }"]},
     ["room middle uses high_f, defined in room high"]),
]


def run(compiler, nm, rooms):
    with tempfile.TemporaryDirectory() as folder:
        lines = []
        for room, sources in rooms.items():
            objects = []
            for number, text in enumerate(sources):
                source = os.path.join(folder, f"{room}{number}.c")
                with open(source, "w") as f:
                    f.write(text + "\n")
                obj = source + ".o"
                subprocess.run([compiler, "-c", source, "-o", obj], check=True)
                objects.append(obj)
            lines.append(f"objects {room} {';'.join(objects)}")
        table = os.path.join(folder, "rooms.txt")
        with open(table, "w") as f:
            f.write(TABLE)
        listing = os.path.join(folder, "objects.txt")
        with open(listing, "w") as f:
            f.write("\n".join(lines) + "\n")
        result = subprocess.run([sys.executable, CHECK, table, listing, nm], capture_output=True, text=True)
        return result.returncode, result.stderr


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    compiler = sys.argv[1]
    nm = sys.argv[2] if len(sys.argv) == 3 else "nm"
    failures = 0
    for name, rooms, expected in CASES:
        code, report = run(compiler, nm, rooms)
        if not case_holds(name, code, report, expected):
            failures += 1
    print(f"{len(CASES) - failures} of {len(CASES)} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
