"""A statement whose LOB objects still wait for their data when the program
moves on: a commit stores what was written, a rollback drops it, and the
cursor runs its next statement whatever became of those objects."""

import pytest

import voredede
from queries import rows_of


@pytest.fixture
def docs(conn, table):
    name = table("ID INT, B BLOB")
    conn.commit()
    return name


def rows_seen_by_another_connection(connect, docs):
    return rows_of(connect().cursor(), "SELECT ID, B FROM %s ORDER BY ID" % docs)


def test_commit_stores_what_was_written_to_an_unclosed_lob(conn, connect, cursor, docs):
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % docs, (1, lob))
    lob.write(b"x" * 1000)
    assert conn.commit() is None
    assert rows_seen_by_another_connection(connect, docs) == [(1, b"x" * 1000)]
    # The commit ended the value: closing it afterwards has nothing to do.
    assert lob.close() is None


def test_rollback_drops_the_statement_of_an_unclosed_lob(conn, connect, cursor, docs):
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % docs, (1, lob))
    lob.write(b"gone")
    assert conn.rollback() is None
    assert rows_seen_by_another_connection(connect, docs) == []
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % docs, (2, b"kept"))
    conn.commit()
    assert rows_seen_by_another_connection(connect, docs) == [(2, b"kept")]


def abandon_by_commit(conn, cursor, sql):
    lob = voredede.LOB()
    cursor.execute(sql, (1, lob))
    lob.write(b"committed")
    conn.commit()
    return [(1, b"committed")]


def abandon_by_dropping(conn, cursor, sql):
    lob = voredede.LOB()
    cursor.execute(sql, (1, lob))
    lob.write(b"dropped")
    del lob
    return [(1, b"dropped")]


def abandon_in_executemany(conn, cursor, sql):
    # The LOB object lives as long as the call's rows: it is never written.
    cursor.executemany(sql, ((1, voredede.LOB()),))
    return [(1, b"")]


@pytest.mark.parametrize("abandon", [abandon_by_commit, abandon_by_dropping, abandon_in_executemany],
                         ids=["commit", "dropped", "executemany"])
def test_same_text_runs_again_after_its_lobs_were_abandoned(conn, connect, cursor, docs, abandon):
    sql = "INSERT INTO %s VALUES (?, ?)" % docs
    expected = abandon(conn, cursor, sql)
    # The same text again, as the cursor keeps it prepared.
    assert cursor.execute(sql, (2, b"after")) is True
    lob = voredede.LOB()
    assert cursor.execute(sql, (4, lob)) is True
    lob.write(b"later")
    lob.close()
    conn.commit()
    expected += [(2, b"after"), (4, b"later")]
    assert rows_seen_by_another_connection(connect, docs) == sorted(expected)


@pytest.mark.parametrize("end", ["del", "collect"])
def test_a_cursor_whose_dropped_lob_waits_ends_without_waiting_for_another_threads_call(server, conn, connect, docs,
                                                                                        end):
    # Its value is closed in the connection's next turn, after the call the
    # server holds; a cursor's end that waited for that call would wait for
    # ever here, as the release comes only after it.
    import gc
    import threading

    from conftest import watch_for_hang

    watch_for_hang(60)
    dying = conn.cursor()
    lob = voredede.LOB()
    dying.execute("INSERT INTO %s VALUES (?, ?)" % docs, (1, lob))
    lob.write(b"kept")
    del lob  # the cursor holds its handle, to close at its next sweep
    other = conn.cursor()
    assert server.command("hold") == "ok"
    answered = []
    waiting = threading.Thread(target=lambda: answered.append(other.execute("SELECT 1 FROM DUMMY")))
    waiting.start()
    try:
        assert server.command("held") != "-1"
        if end == "collect":
            # In a cycle of its own, the cursor goes with the collector.
            loop = [dying]
            loop.append(loop)
            del dying, loop
            gc.collect()
        else:
            del dying
    finally:
        server.command("release")
        waiting.join()
    watch_for_hang()
    assert answered == [True]
    conn.commit()
    assert rows_seen_by_another_connection(connect, docs) == [(1, b"kept")]
