"""Checks what libtrobix.so shows the dynamic linker.

    python3 check_exports.py LIBRARY

The dynamic symbol table may hold only the TROBIX_ classes, the runtime entry
points and the memory routines under their C names; the TROBIX_ classes must
be there. The kernel library's replacements of the C library's non-reentrant
calls must be bound inside (defined, but not exported), and the library must
not depend on libpython.
"""

import subprocess
import sys

ENTRY_POINTS = {
    "TROBIX::GetClientRuntime(char*, int)",
    "TROBIX::GetSingleThreadClientRuntime(char*, int)",
    "TROBIX_DetachDynamicLibrary()",
}
C_ROUTINES = {"memcpy", "memmove", "memset", "strlen", "strnlen", "wcslen", "wcsnlen", "strcpy", "wcscpy",
              "strcat", "wcscat"}
REQUIRED = {
    "TROBIX::TROBIX_Environment::createConnection()",
    "TROBIX::TROBIX_Connection::commit()",
    "TROBIX::TROBIX_Statement::execute(char const*)",
    "TROBIX::TROBIX_PreparedStatement::execute()",
    "TROBIX::TROBIX_ResultSet::next()",
    "TROBIX::TROBIX_ErrorHndl::nextError()",
} | ENTRY_POINTS
BOUND_INSIDE = {"localtime", "gmtime", "strtok", "getpwuid", "gethostbyname"}


def symbols(arguments):
    out = subprocess.run(["nm"] + arguments, check=True, capture_output=True, text=True).stdout
    result = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            result.append((parts[1], parts[2]))
    return result


def main(library):
    failures = []
    exported = {name for _, name in symbols(["-D", "--defined-only", "-C", library])}
    for name in sorted(exported):
        allowed = name.startswith("TROBIX::TROBIX_") or name in ENTRY_POINTS or name in C_ROUTINES
        if not allowed:
            failures.append("exported but not part of the interface: " + name)
    for name in sorted(REQUIRED - exported):
        failures.append("missing from the exports: " + name)
    local = {name for kind, name in symbols(["--defined-only", library]) if kind in ("t", "T")}
    for name in sorted(BOUND_INSIDE):
        if name not in local:
            failures.append("not bound inside the library: " + name)
        if name in exported:
            failures.append("bound inside but exported: " + name)
    dynamic = subprocess.run(["readelf", "-d", library], check=True, capture_output=True, text=True).stdout
    for line in dynamic.splitlines():
        if "NEEDED" in line and "python" in line:
            failures.append("depends on the interpreter: " + line.strip())
    for failure in failures:
        print(failure)
    print("%d exported symbols, %d problems" % (len(exported), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write("usage: check_exports.py LIBRARY\n")
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
