"""Runs the first Python example of docs/python.md against a test server, in
the interpreter of an installed voredede (a venv, or the system's after the
Debian package), and checks that it is the installed module that ran, with
the project's version, and that it loaded libtrobix.so.MAJOR from
LIBRARY_FOLDER (default: the module's own folder) without LD_LIBRARY_PATH.

    python3 first_example.py SOURCE_TREE TESTSERVER VERSION [LIBRARY_FOLDER]
"""

import os
import sys


def loaded_library():
    """The file of libtrobix this process mapped."""
    with open("/proc/self/maps", encoding="utf-8") as maps:
        for line in maps:
            path = line.split(None, 5)[-1].strip()
            if os.path.basename(path).startswith("libtrobix.so"):
                return path
    return None


def main(tree, server_executable, version, library_folder=None):
    sys.path.insert(0, os.path.join(tree, "tests", "python"))
    from test_docs import PASSWORD, USER, fenced_blocks  # noqa: E402
    from testserver import TestServer  # noqa: E402

    assert "LD_LIBRARY_PATH" not in os.environ, "run without LD_LIBRARY_PATH"
    import voredede
    where = os.path.realpath(voredede.__file__)
    assert not where.startswith(os.path.realpath(tree) + os.sep), "voredede came from the source tree: " + where
    assert voredede.__version__ == version, (voredede.__version__, version)
    library = loaded_library()
    expected = os.path.realpath(library_folder or os.path.dirname(where))
    assert library is not None and os.path.dirname(os.path.realpath(library)) == expected, (library, expected)
    path = os.path.join(tree, "docs", "python.md")
    line, code = fenced_blocks(path, "python")[0]
    with TestServer(executable=server_executable, args=["--user", "%s:%s" % (USER, PASSWORD)]) as server:
        session = {"address": "127.0.0.1:%d" % server.ports[0], "user": USER, "password": PASSWORD}
        exec(compile(code, "%s:%d" % (path, line), "exec"), session)
    print("install: voredede %s from %s with %s ran docs/python.md line %d"
          % (voredede.__version__, where, library, line))


if __name__ == "__main__":
    main(*sys.argv[1:])
