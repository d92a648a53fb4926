"""The test server as a program left running: it gives back what each session
took, refuses the one client it cannot serve rather than every later one,
keeps its memory bounded and ends cleanly on a signal."""

import os
import resource
import signal
import socket
import subprocess
import tempfile
import threading

import pytest

import voredede
from conftest import PASSWORD, USER
from testserver import TestServer
from test_testserver import INITIAL_REQUEST, read_exactly

# A connect that the broken server leaves waiting fails the test instead of
# hanging it; a served one takes milliseconds.
GUARD = {"CONNECTTIMEOUT": "30000"}
# Room for a dozen sessions at a time (a socket and the database's files each)
# besides the server's own descriptors.
DESCRIPTORS = 64


def connect(server):
    return voredede.connect("127.0.0.1:%d" % server.ports[0], "", USER, PASSWORD, GUARD)


def one_value(conn, sql):
    cur = conn.cursor()
    cur.execute(sql)
    return cur.fetchone()[0]


@pytest.fixture
def limited_server():
    with TestServer() as server:
        resource.prlimit(server.process.pid, resource.RLIMIT_NOFILE, (DESCRIPTORS, DESCRIPTORS))
        yield server


def test_thousands_of_sessions_under_a_low_descriptor_limit(limited_server):
    # Each session's socket, thread and database connection go back as it
    # ends: far more sessions than descriptors, one after the other. Most
    # only shake hands (quick); every tenth logs on and runs a query.
    for i in range(2500):
        if i % 10 == 0:
            conn = connect(limited_server)
            assert one_value(conn, "SELECT 1 AS A FROM DUMMY") == 1
            conn.close()
            continue
        with socket.create_connection(("127.0.0.1", limited_server.ports[0]), timeout=30) as sock:
            sock.sendall(INITIAL_REQUEST)
            assert len(read_exactly(sock, 8)) == 8
    assert limited_server.command("idle") == "ok"


# The undefined-behaviour checker confirms an object's dynamic type, whenever
# its small cache of types seen misses, by probing the object's memory through
# a pipe: with the table full the pipe cannot be made, and it reports a sound
# object (a protocol part, or the fallback random generator that runs only when
# the system device cannot be opened) as having no valid type, and stops the
# server: the fault is the checker's, not the server's.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's own type check needs two descriptors, which a full table has not")
def test_a_full_descriptor_table_refuses_one_client_and_serves_the_next(limited_server):
    held = []
    try:
        with pytest.raises(voredede.Error):
            for _ in range(DESCRIPTORS):
                conn = connect(limited_server)
                held.append(conn)
                # A session opens its database file at its first statement:
                # taken now, while the table has room, so that the queries
                # below need no descriptor of a full table.
                assert one_value(conn, "SELECT 1 AS A FROM DUMMY") == 1
        # The connection whose first statement found the table full raises
        # there; its session may have ended.
        if held:
            try:
                one_value(held[-1], "SELECT 1 AS A FROM DUMMY")
            except voredede.Error:
                held.pop().close()
        # Each connection still held is served.
        for conn in held:
            assert one_value(conn, "SELECT 2 AS A FROM DUMMY") == 2
    finally:
        for conn in held:
            conn.close()
    assert limited_server.command("idle") == "ok"
    # The listener goes on: as many clients as before are served again.
    for _ in range(len(held)):
        conn = connect(limited_server)
        assert one_value(conn, "SELECT 3 AS A FROM DUMMY") == 3
        conn.close()


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for %d" % pid)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator keeps freed memory in quarantine")
def test_memory_stays_bounded_after_large_statements():
    # The shipped command's own settings: what a session sent is not kept,
    # and an ended session's memory goes back to the system.
    size = 4 << 20
    sql = "SELECT LENGTH('%s') AS N FROM DUMMY" % ("x" * size)
    with TestServer() as server:
        pid = server.process.pid
        conn = connect(server)
        assert one_value(conn, "SELECT 1 AS A FROM DUMMY") == 1
        before = resident_bytes(pid)
        for _ in range(4):
            assert one_value(conn, sql) == size
        after_four = resident_bytes(pid)
        for _ in range(4):
            assert one_value(conn, sql) == size
        after_eight = resident_bytes(pid)
        conn.close()
        assert server.command("idle") == "ok"
        after_close = resident_bytes(pid)
    # Four more statements reuse what the first four took.
    assert after_eight - after_four < size, (before, after_four, after_eight)
    # Nothing of the closed session stays.
    assert after_close - before < 2 * size, (before, after_four, after_eight, after_close)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator keeps freed memory in quarantine")
def test_memory_read_ahead_for_an_open_result_goes_back_when_the_session_ends():
    # A later statement of the session reads the rest of an open result into
    # the server's memory (64 MB here); the session's end gives it back.
    rows, width = 32000, 2000
    with TestServer() as server:
        pid = server.process.pid
        conn = connect(server)
        assert one_value(conn, "SELECT 1 AS A FROM DUMMY") == 1
        before = resident_bytes(pid)
        opened = conn.cursor()
        opened.execute("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < %d) "
                       "SELECT PRINTF('%%%dd', I) AS V FROM N" % (rows, width))
        assert opened.fetchone() is not None
        assert one_value(conn, "SELECT 2 AS A FROM DUMMY") == 2
        read_ahead = resident_bytes(pid)
        conn.close()
        assert server.command("idle") == "ok"
        after_close = resident_bytes(pid)
    assert read_ahead - before > rows * width // 2, (before, read_ahead)
    assert after_close - before < rows * width // 4, (before, read_ahead, after_close)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator keeps freed memory in quarantine")
def test_memory_of_a_request_left_unfinished_goes_back_when_the_session_ends():
    # A client announces a request of 120 MiB, sends most of it and goes:
    # what the server read of it goes back with the session.
    announced, sent = 120 << 20, 114 << 20
    header = bytearray(32)
    header[12:16] = announced.to_bytes(4, "little")
    with TestServer() as server:
        pid = server.process.pid
        assert server.command("idle") == "ok"
        before = resident_bytes(pid)
        with socket.create_connection(("127.0.0.1", server.ports[0]), timeout=30) as sock:
            sock.sendall(INITIAL_REQUEST)
            assert len(read_exactly(sock, 8)) == 8
            sock.sendall(bytes(header))
            chunk = bytes(1 << 20)
            for _ in range(sent >> 20):
                sock.sendall(chunk)
        assert server.command("idle") == "ok"
        after_close = resident_bytes(pid)
    assert after_close - before < 16 << 20, (before, after_close)


@pytest.mark.parametrize("with_port_file", [True, False], ids=["port-file", "input-open"])
def test_sigterm_ends_the_server_and_removes_its_database(with_port_file):
    executable = TestServer().executable
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "tmp")
        os.mkdir(folder)
        port_file = os.path.join(scratch, "port")
        args = [executable] + (["--port-file", port_file] if with_port_file else [])
        # In the background a script's server has /dev/null for input; the
        # other one keeps its input open, as a terminal would.
        stdin = subprocess.DEVNULL if with_port_file else subprocess.PIPE
        process = subprocess.Popen(args, stdin=stdin, stdout=subprocess.PIPE,
                                   env=dict(os.environ, TMPDIR=folder))
        try:
            line = process.stdout.readline().decode("ascii")
            port = int(line)
            if with_port_file:
                with open(port_file) as f:
                    assert f.read() == line
            assert len(os.listdir(folder)) == 1  # the database's folder
            conn = voredede.connect("127.0.0.1:%d" % port, "", "SYSTEM", "Manager1", GUARD)
            conn.cursor().execute("CREATE TABLE KEPT (A INT)")
            conn.close()
            process.send_signal(signal.SIGTERM)
            assert process.wait(timeout=60) == 0
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()
            if process.stdin is not None:
                process.stdin.close()
        assert os.listdir(folder) == []
        assert not os.path.exists(port_file)


# Runs for minutes unless stopped.
LONG_COUNT = ("WITH RECURSIVE R(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM R WHERE I < 2000000000) "
              "SELECT COUNT(*) AS N FROM R")


@pytest.mark.parametrize("ending", ["sigterm", "input-closed"])
def test_a_stop_ends_a_running_statement(ending):
    server = TestServer().start()
    process = server.process
    failures = []
    try:
        conn = connect(server)

        def run():
            try:
                one_value(conn, LONG_COUNT)
            except voredede.Error as e:
                failures.append(e)

        client = threading.Thread(target=run)
        client.start()
        assert server.command("running") != "-1"
        if ending == "sigterm":
            process.send_signal(signal.SIGTERM)
        else:
            process.stdin.close()
        # The bound only fails the test: a stopped statement ends at once,
        # one left running would keep the server for minutes.
        assert process.wait(timeout=60) == 0
        client.join()
        try:
            conn.close()
        except voredede.Error:
            pass  # the session went with the server
    finally:
        server.stop()
    # The statement ended with its connection, not with a result.
    assert [f.errorcode for f in failures] == [-10807]


def memory_in_use(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize for %d" % pid)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer reserves address space far beyond any cap")
def test_a_thread_that_cannot_start_refuses_its_client_alone():
    with TestServer() as server:
        pid = server.process.pid
        # Room for a few session threads (their stacks are reserved whole)
        # beside what the server has mapped already.
        cap = memory_in_use(pid) + (96 << 20)
        resource.prlimit(pid, resource.RLIMIT_AS, (cap, cap))
        held = []
        try:
            with pytest.raises(voredede.Error):
                for _ in range(64):
                    held.append(connect(server))
        finally:
            for conn in held:
                try:
                    conn.close()
                except voredede.Error:
                    pass  # a session may have ended as memory ran out
        assert server.command("idle") == "ok"
        # The server goes on, and serves as many clients again.
        for _ in range(len(held)):
            conn = connect(server)
            assert one_value(conn, "SELECT 5 AS A FROM DUMMY") == 5
            conn.close()
        assert server.process.poll() is None
