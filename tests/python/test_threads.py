"""The interpreter lock is released while a request waits for its reply, and
threads sharing a connection, its cursors and LOB objects take turns."""

import threading

import pytest

import voredede
from conftest import watch_for_hang
from queries import rows_of


def test_two_connections_wait_at_once(server, connect):
    cursors = [connect().cursor() for _ in range(2)]
    # The server holds each statement until both have arrived; a call that
    # kept the lock while waiting would let only one arrive, and would hang
    # but for the server's bound (30 s), after which "gathered" tells.
    assert server.command("gather 2 30000") == "ok"
    errors = []

    def run(cur):
        try:
            cur.execute("SELECT 1 FROM DUMMY")
        except voredede.Error as e:
            errors.append(e)

    threads = [threading.Thread(target=run, args=(c,)) for c in cursors]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert server.command("gathered") == "2"


# ---- Threads sharing one connection, its cursors and LOB objects ----
#
# Calls on one connection, its cursors and their LOB objects take turns; a
# thread waiting for its turn, or for the server, leaves the interpreter to
# the others. Loops are bounded and every join has a bound that only guards
# against a hang.

CANCELLED = 139  # the server's code for a statement cancelled by request
ROUNDS = 200
JOIN = 60


def run_threads(targets):
    """Runs each target in its own thread; returns the exceptions raised."""
    failures = []
    start = threading.Barrier(len(targets))

    def wrap(target):
        def body():
            try:
                start.wait(JOIN)
                target()
            except BaseException as e:  # noqa: B036 - any escape is a failure to report
                failures.append(e)
        return body

    threads = [threading.Thread(target=wrap(t)) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(JOIN)
    assert not any(t.is_alive() for t in threads), "a thread hangs"
    return failures


def test_threads_sharing_one_cursor_take_turns(conn, table):
    name = table("A INT, B NVARCHAR(20)")
    rows = {(i, "row %d" % i) for i in range(20)}
    setup = conn.cursor()
    for row in sorted(rows):
        setup.execute("INSERT INTO %s VALUES (?, ?)" % name, row)
    shared = conn.cursor()
    fetched = []

    def executor():
        for _ in range(ROUNDS):
            shared.execute("SELECT A, B FROM %s" % name)

    def fetcher():
        for _ in range(ROUNDS * 5):
            row = shared.fetchone()
            if row is not None:
                fetched.append(row)
            shared.description()

    def closer():
        for _ in range(ROUNDS):
            shared.close()
            shared.has_result_set()

    # Errors the module raises are allowed (none is expected); a crash is not.
    failures = run_threads([executor, executor, fetcher, fetcher, closer])
    assert failures == []
    assert set(fetched) <= rows
    # The cursor and its connection work on, and the table is as it was.
    shared.execute("SELECT A, B FROM %s ORDER BY A" % name)
    got = []
    row = shared.fetchone()
    while row is not None:
        got.append(row)
        row = shared.fetchone()
    assert set(got) == rows and len(got) == len(rows)


def test_threads_sharing_one_connection_commit_their_own_inserts(conn, connect, table):
    name = table("T INT, I INT")
    conn.commit()
    conn = connect()
    conn.setautocommit(0)
    done = {}
    failed = {}

    def inserter(t):
        def body():
            cur = conn.cursor()
            for i in range(ROUNDS):
                try:
                    cur.execute("INSERT INTO %s VALUES (?, ?)" % name, (t, i))
                    conn.commit()
                    done[(t, i)] = True
                except voredede.Error as e:
                    failed[(t, i)] = e
        return body

    assert run_threads([inserter(t) for t in range(4)]) == []
    check = connect().cursor()
    check.execute("SELECT T, I FROM %s" % name)
    stored = []
    row = check.fetchone()
    while row is not None:
        stored.append(row)
        row = check.fetchone()
    # Every insert reported done is in the table once, none reported failed is.
    assert failed == {}
    assert sorted(stored) == sorted(done)


def test_threads_sharing_a_lob_object_never_crash(conn, table):
    name = table("A INT, C NCLOB")
    setup = conn.cursor()
    values = {i: "x%d" % i * 500 for i in range(5)}
    for i, text in values.items():
        setup.execute("INSERT INTO %s VALUES (?, ?)" % name, (i, text))
    cur = conn.cursor()
    cur.execute("SELECT A, C FROM %s ORDER BY A" % name)
    current = [cur.fetchone(uselob=1)]
    reads = []
    refused = []

    def reader():
        for _ in range(ROUNDS * 3):
            row = current[0]
            if row is None:
                return
            try:
                text = row[1].read(20, 1)
                reads.append((row[0], text))
            except voredede.Error as e:
                # The next row closed the object: the module's own refusal.
                refused.append(e.args[1])

    def mover():
        for _ in range(ROUNDS):
            current[0] = cur.fetchone(uselob=1)
            if current[0] is None:
                cur.execute("SELECT A, C FROM %s ORDER BY A" % name)

    assert run_threads([reader, reader, mover]) == []
    assert all(text == values[a][:20] for a, text in reads)
    assert set(refused) <= {"LOB is not bound to a Cursor object."}


def held_session(server, conn):
    """Arms the server to hold the next statement; returns the session id."""
    session = conn.getproperty("CONNECTIONID")
    assert session
    assert server.command("hold") == "ok"
    return session


def interpreter_runs():
    """True when another Python thread runs to its end now."""
    progressed = threading.Event()
    count = []

    def count_up():
        for i in range(1000):
            count.append(i)
        progressed.set()

    helper = threading.Thread(target=count_up)
    helper.start()
    ran = progressed.wait(JOIN)
    helper.join(JOIN)
    return ran and len(count) == 1000


@pytest.fixture
def hang_guard():
    # A call that keeps the interpreter lock while it waits stops every
    # other thread, this one included; the guard then ends the run with
    # every thread's stack instead of a silent hang.
    watch_for_hang(120)
    yield
    watch_for_hang()


def test_executemany_of_texts_lets_other_threads_run_while_it_waits(server, conn, connect, table, hang_guard):
    name = table("A INT")
    conn.commit()
    conn = connect()
    cur = conn.cursor()
    session = held_session(server, conn)
    outcome = {}

    def run():
        try:
            outcome["result"] = cur.executemany(("INSERT INTO %s VALUES (1)" % name,))
        except voredede.Error as e:
            outcome["error"] = e

    worker = threading.Thread(target=run)
    worker.start()
    try:
        assert int(server.command("held")) >= 0
        assert interpreter_runs()
    finally:
        connect().cursor().execute("ALTER SYSTEM CANCEL SESSION '%s'" % session)
        worker.join(JOIN)
    assert not worker.is_alive()
    assert "result" not in outcome
    assert outcome["error"].errorcode == CANCELLED
    assert rows_of(conn.cursor(), "SELECT A FROM %s" % name) == []


def test_call_waiting_for_its_turn_lets_other_threads_run(server, conn, connect, table, hang_guard):
    name = table("A INT")
    conn.commit()
    conn = connect()
    first = conn.cursor()
    second = conn.cursor()
    session = held_session(server, conn)
    outcome = {}

    def run(key, cur, value):
        def body():
            try:
                cur.execute("INSERT INTO %s VALUES (%d)" % (name, value))
                outcome[key] = "done"
            except voredede.Error as e:
                outcome[key] = e
        return body

    holder = threading.Thread(target=run("first", first, 1))
    holder.start()
    waiter = None
    try:
        assert int(server.command("held")) >= 0
        # The second call on the connection waits for the first one's turn.
        waiter = threading.Thread(target=run("second", second, 2))
        waiter.start()
        assert interpreter_runs()
        assert "second" not in outcome
    finally:
        connect().cursor().execute("ALTER SYSTEM CANCEL SESSION '%s'" % session)
        holder.join(JOIN)
        if waiter is not None:
            waiter.join(JOIN)
    assert not holder.is_alive() and not waiter.is_alive()
    assert outcome["first"].errorcode == CANCELLED
    assert outcome["second"] == "done"
    conn.commit()
    assert rows_of(connect().cursor(), "SELECT A FROM %s" % name) == [(2,)]


DROP_STATEMENT = 70


def test_cursor_dying_while_its_statement_drop_is_held_lets_other_threads_run(server, conn, table, hang_guard):
    name = table("A INT")
    cursors = [conn.cursor()]
    # A prepared statement on the server: the cursor's end drops it there.
    cursors[0].execute("INSERT INTO %s VALUES (?)" % name, (1,))
    sent = server.request_count(DROP_STATEMENT)
    assert server.command("hold %d" % DROP_STATEMENT) == "ok"
    # The worker drops the last reference to the cursor.
    worker = threading.Thread(target=cursors.clear)
    worker.start()
    try:
        assert int(server.command("held")) >= 0
        assert interpreter_runs()
    finally:
        released = server.command("release")
        worker.join(JOIN)
    assert not worker.is_alive()
    assert released == "1"
    assert server.request_count(DROP_STATEMENT) == sent + 1
    assert rows_of(conn.cursor(), "SELECT A FROM %s" % name) == [(1,)]


# ---- LOB reads, finds and result set closes while the server holds them ----
#
# The server holds the next request of one message type until told to let it
# go on; meanwhile another Python thread must run to its end. A call that
# keeps the interpreter lock while it waits stops the test itself (the hang
# guard then ends the run).

READ_LOB = 16
FIND_LOB = 18
CLOSE_RESULT_SET = 69

# More than the first piece of a LOB value a row brings, so that reading it
# whole takes ReadLOB requests; every position differs from its neighbours.
TEXT = "".join("%05d;" % i for i in range(1000))
DATA = TEXT.encode("ascii")
MARK = b"MARK"
MARKED = DATA[:4000] + MARK + DATA[4000:]


def lob_read(cur, name):
    cur.execute("SELECT C FROM %s" % name)
    lob = cur.fetchone(uselob=1)[0]
    return lambda: lob.read(len(TEXT)), TEXT


def lob_read_binary(cur, name):
    cur.execute("SELECT B FROM %s" % name)
    lob = cur.fetchone(uselob=1)[0]
    return lambda: lob.read(len(MARKED)), MARKED


def whole_lob_fetch(cur, name):
    cur.execute("SELECT A, C, B FROM %s" % name)
    return cur.fetchone, (1, TEXT, MARKED)


def lob_find(cur, name):
    cur.execute("SELECT B FROM %s" % name)
    lob = cur.fetchone(uselob=1)[0]
    return lambda: lob.find(MARK, len(MARK)), 4001


def rows_left_open(cur, name):
    # More rows than the first reply brings: the result set stays open on
    # the server until the client closes it.
    cur.execute("SELECT A FROM %s_ROWS ORDER BY A" % name)
    assert cur.fetchone() == (0,)


# More than a call's reply brings of each LOB output value, so the rest of
# it is read with ReadLOB requests after the call.
OUT_SIZE = 300000
OUT_BLOB = (b"Lob bytes 0123456789!" * (OUT_SIZE // 21 + 1))[:OUT_SIZE]
OUT_NCLOB = ("Nclob \u00e9 text 0123456789 " * (OUT_SIZE // 24 + 1))[:OUT_SIZE]


def lob_output_callproc(cur, name):
    return lambda: cur.callproc("CALL OUT_LOBS(?, ?, ?)", (OUT_SIZE, None, None)), (OUT_SIZE, OUT_BLOB, OUT_NCLOB)


def lob_output_execute_iscall(cur, name):
    return (lambda: cur.execute("CALL OUT_LOBS(?, ?, ?)", (OUT_SIZE, None, None), 1),
            (OUT_SIZE, OUT_BLOB, OUT_NCLOB))


def next_set(cur, name):
    rows_left_open(cur, name)
    return cur.nextset, None


def cursor_close(cur, name):
    rows_left_open(cur, name)
    return cur.close, None


def execute_over_open_rows(cur, name):
    rows_left_open(cur, name)
    return lambda: cur.execute("SELECT A FROM %s" % name), True


def execute_with_parameters_over_open_rows(cur, name):
    rows_left_open(cur, name)
    return lambda: cur.execute("SELECT A FROM %s WHERE A = ?" % name, (1,)), True


@pytest.mark.parametrize("held_type, prepare", [
    (READ_LOB, lob_read),
    (READ_LOB, lob_read_binary),
    (READ_LOB, whole_lob_fetch),
    (FIND_LOB, lob_find),
    (READ_LOB, lob_output_callproc),
    (READ_LOB, lob_output_execute_iscall),
    (CLOSE_RESULT_SET, next_set),
    (CLOSE_RESULT_SET, cursor_close),
    (CLOSE_RESULT_SET, execute_over_open_rows),
    (CLOSE_RESULT_SET, execute_with_parameters_over_open_rows),
], ids=["read", "read-binary", "whole-fetch", "find", "lob-output-callproc", "lob-output-iscall", "nextset", "close",
        "execute", "execute-parameters"])
def test_call_waiting_for_a_lob_or_close_reply_lets_other_threads_run(server, conn, table, held_type, prepare,
                                                                     hang_guard):
    name = table("A INT, C NCLOB, B BLOB")
    setup = conn.cursor()
    setup.execute("INSERT INTO %s VALUES (1, ?, ?)" % name, (TEXT, MARKED))
    setup.execute("CREATE TABLE %s_ROWS (A INT)" % name)
    setup.executemany("INSERT INTO %s_ROWS VALUES (?)" % name, tuple((i,) for i in range(200)))
    cur = conn.cursor()
    call, expected = prepare(cur, name)
    sent = server.request_count(held_type)
    assert server.command("hold %d" % held_type) == "ok"
    outcome = {}

    def run():
        try:
            outcome["result"] = call()
        except voredede.Error as e:
            outcome["error"] = e

    worker = threading.Thread(target=run)
    worker.start()
    try:
        assert int(server.command("held")) >= 0
        assert interpreter_runs()
        # The reply is still held: the call waits for it.
        assert outcome == {}
    finally:
        released = server.command("release")
        worker.join(JOIN)
    assert not worker.is_alive()
    assert released == "1"
    assert outcome == {"result": expected}
    assert server.request_count(held_type) > sent
    # The connection serves on after the held reply.
    assert rows_of(cur, "SELECT A FROM %s" % name) == [(1,)]
