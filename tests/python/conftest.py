"""Fixtures of the voredede tests: the loopback test server as its own
process (started once for the session, stopped at its end) and connections
to it. The module is found on PYTHONPATH, or in the default build folder."""

import faulthandler
import os
import subprocess
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
if not any(os.path.exists(os.path.join(p, "voredede.cpython-311-x86_64-linux-gnu.so"))
           for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p):
    sys.path.insert(0, os.path.join(HERE, "..", "..", "build", "src", "Interfaces", "PythonDBAPI"))

import voredede  # noqa: E402
from testserver import TestServer  # noqa: E402

USER = "SYSTEM"
PASSWORD = "Manager1"

# The longest test takes about 30 s under the sanitizers on a loaded machine.
# One that waits this long waits for something that will not come: the run
# ends with every thread's stack, which names what it waited for, where the
# suite's own time limit would end it with no trace.
HUNG_AFTER_SECONDS = 200
_stacks_to = []


def pytest_configure(config):
    # While a test runs its standard error goes to a capture file, which an
    # ended run leaves unread: the stacks go to the one pytest started with
    # (not captured while plugins are configured).
    _stacks_to.append(os.fdopen(os.dup(sys.stderr.fileno()), "w"))


# Every watch runs in a thread of its own. ThreadSanitizer takes glibc's
# reuse of a finished thread's memory for a race with it, so under it (the
# run of the thread tests) only the tests that set a limit of their own are
# watched, as many threads as they always started.
_WATCH_EVERY_TEST = "libtsan" not in os.environ.get("LD_PRELOAD", "")


def watch_for_hang(seconds=None):
    """Ends the run with every thread's stack, on the standard error pytest
    started with, unless the next watch or its end comes within `seconds`
    (the suite's limit by default). A test with a shorter limit of its own
    sets it here and the suite's again after, so that its stacks are not
    left in its capture and the rest of it stays watched."""
    if seconds is None and not _WATCH_EVERY_TEST:
        faulthandler.cancel_dump_traceback_later()
        return
    faulthandler.dump_traceback_later(HUNG_AFTER_SECONDS if seconds is None else seconds, exit=True,
                                      file=_stacks_to[0])


@pytest.fixture(autouse=True)
def _stacks_of_a_hung_test():
    watch_for_hang()
    yield
    faulthandler.cancel_dump_traceback_later()


def pytest_sessionfinish(session):
    # The interpreter's exit waits for the threads a test left running.
    watch_for_hang()


@pytest.fixture(scope="session")
def server():
    # Recorded for the tests that read what a session sent (lastrequest, sessionsql).
    with TestServer(args=["--record", "--user", "%s:%s" % (USER, PASSWORD), "--user", "ÄRGER:pässwort"]) as running:
        yield running


@pytest.fixture
def relay(server):
    """A relay (relay.py) in front of the server, on an address of its own."""
    from relay import ReplyRewriter

    rewriter = ReplyRewriter(server.ports[0])
    yield rewriter
    rewriter.close()
    assert rewriter.failures == []


@pytest.fixture
def connect(server):
    """connect(user, password, properties) to the server; closed at the end."""
    made = []

    def make(user=USER, password=PASSWORD, properties=None):
        conn = voredede.connect("127.0.0.1:%d" % server.ports[0], "", user, password, properties)
        made.append(conn)
        return conn

    yield make
    for conn in made:
        try:
            conn.close()
        except voredede.Error:
            pass


@pytest.fixture
def conn(connect):
    return connect()


@pytest.fixture
def cursor(conn):
    return conn.cursor()


_tables = [0]


@pytest.fixture
def table(cursor):
    """table(columns) creates a fresh table and returns its name."""

    def make(columns):
        _tables[0] += 1
        name = "T%d" % _tables[0]
        cursor.execute("CREATE TABLE %s (%s)" % (name, columns))
        return name

    return make


def run_in_child(server, code):
    """Runs `code` in another interpreter, in a folder of its own, with the
    server's port, the user and the password as its arguments. Returns the
    finished process and the bytes of each trace file it left there (the
    folder is removed)."""
    folder = tempfile.mkdtemp()
    module = os.path.dirname(voredede.__file__)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([module, os.environ.get("PYTHONPATH", "")]))
    try:
        child = subprocess.run([sys.executable, "-c", code, str(server.ports[0]), USER, PASSWORD], cwd=folder,
                               env=env, capture_output=True, text=True, timeout=60)
    finally:
        traces = []
        for name in os.listdir(folder):
            if name.startswith("trobixtrace-"):
                with open(os.path.join(folder, name), "rb") as f:
                    traces.append(f.read())
            os.remove(os.path.join(folder, name))
        os.rmdir(folder)
    return child, traces
