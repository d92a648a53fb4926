"""Runs the first Python example of docs/python.md against a test server, in
the interpreter of an installed voredede (a venv, or the system's after the
Debian package), and checks that it is the installed module that ran, with
the project's version, found without LD_LIBRARY_PATH.

    python3 first_example.py SOURCE_TREE TESTSERVER VERSION
"""

import os
import sys


def main(tree, server_executable, version):
    sys.path.insert(0, os.path.join(tree, "tests", "python"))
    from test_docs import PASSWORD, USER, fenced_blocks  # noqa: E402
    from testserver import TestServer  # noqa: E402

    assert "LD_LIBRARY_PATH" not in os.environ, "run without LD_LIBRARY_PATH"
    import voredede
    where = os.path.realpath(voredede.__file__)
    assert not where.startswith(os.path.realpath(tree) + os.sep), "voredede came from the source tree: " + where
    assert voredede.__version__ == version, (voredede.__version__, version)
    path = os.path.join(tree, "docs", "python.md")
    line, code = fenced_blocks(path, "python")[0]
    with TestServer(executable=server_executable, args=["--user", "%s:%s" % (USER, PASSWORD)]) as server:
        session = {"address": "127.0.0.1:%d" % server.ports[0], "user": USER, "password": PASSWORD}
        exec(compile(code, "%s:%d" % (path, line), "exec"), session)
    print("install: voredede %s from %s ran docs/python.md line %d" % (voredede.__version__, where, line))


if __name__ == "__main__":
    main(*sys.argv[1:])
