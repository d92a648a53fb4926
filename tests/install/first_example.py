"""Runs the first Python example of docs/python.md against a test server, in
the interpreter of an installed voredede (a venv, or the system's after the
Debian package), and checks that it is the installed module that ran, with
the project's version, and that it loaded libtrobix.so.MAJOR from
LIBRARY_FOLDER (default: the module's own folder) without LD_LIBRARY_PATH.
TESTSERVER is started as a user starts it, without arguments: it must listen
on the loopback address alone and take the documented default login.

    python3 first_example.py SOURCE_TREE TESTSERVER VERSION [LIBRARY_FOLDER]
"""

import os
import subprocess
import sys


def loaded_library():
    """The file of libtrobix this process mapped."""
    with open("/proc/self/maps", encoding="utf-8") as maps:
        for line in maps:
            path = line.split(None, 5)[-1].strip()
            if os.path.basename(path).startswith("libtrobix.so"):
                return path
    return None


def listening_addresses(port):
    """The local addresses of the TCP sockets listening on port."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        if not os.path.exists(table):
            continue
        with open(table, encoding="ascii") as f:
            next(f)
            for line in f:
                local, state = line.split()[1], line.split()[3]
                address, hex_port = local.split(":")
                if state == "0A" and int(hex_port, 16) == port:
                    found.append(address)
    return found


def main(tree, server_executable, version, library_folder=None):
    sys.path.insert(0, os.path.join(tree, "tests", "python"))
    from test_docs import PASSWORD, USER, fenced_blocks  # noqa: E402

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
    # Started as the guides say, by its command alone: it prints its port and
    # serves until its input closes.
    server = subprocess.Popen([server_executable], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        ports = [int(p) for p in server.stdout.readline().split()]
        assert len(ports) == 1, "the test server printed the ports %s" % ports
        # 127.0.0.1 as /proc/net/tcp writes it (little-endian hex).
        addresses = listening_addresses(ports[0])
        assert addresses == ["0100007F"], "the test server listens on %s, not on 127.0.0.1 alone" % addresses
        # The guide's default login.
        session = {"address": "127.0.0.1:%d" % ports[0], "user": USER, "password": PASSWORD}
        exec(compile(code, "%s:%d" % (path, line), "exec"), session)
    finally:
        server.stdin.close()
        assert server.wait(timeout=30) == 0, "the test server ended with %s" % server.returncode
    print("install: voredede %s from %s with %s ran docs/python.md line %d against %s"
          % (voredede.__version__, where, library, line, server_executable))


if __name__ == "__main__":
    main(*sys.argv[1:])
