"""LOB objects where they meet other work of their connection: another
cursor writing its own LOB, autocommit, a character split between pieces,
a refused executemany, a read that fails."""

import threading

import pytest

import voredede
from queries import rows_of

GRINNING = "\U0001F600"


@pytest.fixture
def lob_table(conn, table):
    name = table("ID INT, N NCLOB, C CLOB, B BLOB")
    conn.commit()
    return name


def rows(cursor, name):
    return rows_of(cursor, "SELECT ID, N FROM %s ORDER BY ID" % name)


def test_lobs_of_two_cursors_written_in_turn_are_both_stored(conn, cursor, lob_table):
    c1, c2 = conn.cursor(), conn.cursor()
    l1, l2 = voredede.LOB(), voredede.LOB()
    c1.execute("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, (1, l1))
    assert l1.write("abc") == 6
    c2.execute("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, (2, l2))
    assert l2.write("abc") == 6
    assert l1.write("def") == 6
    assert l1.close() is None
    assert l2.close() is None
    assert conn.commit() is None
    assert rows(cursor, lob_table) == [(1, "abcdef"), (2, "abc")]


def test_rollback_with_lobs_open_ends_them_and_stores_nothing(conn, cursor, lob_table):
    c1, c2 = conn.cursor(), conn.cursor()
    l1, l2 = voredede.LOB(), voredede.LOB()
    c1.execute("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, (1, l1))
    c2.execute("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, (2, l2))
    l1.write("abc")
    assert conn.rollback() is None
    # The rollback took the LOBs with it.
    with pytest.raises(voredede.Error):
        l2.write("x")
    # Nothing of their values was stored: their close() says so too.
    for lob in (l1, l2):
        with pytest.raises(voredede.Error) as raised:
            lob.close()
        assert raised.value.args == (0, "LOB is not bound to a Cursor object.")
    assert rows(cursor, lob_table) == []
    # The cursors run again.
    assert c1.execute("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, (3, "z")) is True
    conn.commit()
    assert rows(cursor, lob_table) == [(3, "z")]


def test_eight_threads_each_with_its_cursor_store_all_rows(conn, cursor, lob_table):
    count = 8
    cursors = [conn.cursor() for _ in range(count)]
    start = threading.Barrier(count)
    failures = []

    def run(n):
        try:
            lob = voredede.LOB()
            start.wait()
            cursors[n].execute("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, (n, lob))
            for piece in range(4):
                lob.write("%d-%d;" % (n, piece))
            lob.close()
        except Exception as e:  # reported below, with the thread's number
            failures.append((n, e))

    threads = [threading.Thread(target=run, args=(n,)) for n in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    conn.commit()
    assert rows(cursor, lob_table) == [(n, "".join("%d-%d;" % (n, p) for p in range(4))) for n in range(count)]


def test_autocommit_stores_the_row_once_its_lob_is_closed(connect, conn, lob_table):
    conn.setautocommit(True)
    writer = conn.cursor()
    sql = "INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table
    for n in (1, 2):
        lob = voredede.LOB()
        assert writer.execute(sql, (n, lob)) is True
        assert lob.write("ab") == 4
        assert lob.write(GRINNING) == 4
        assert lob.close() is None
    # Committed: another connection sees the rows.
    assert rows(connect().cursor(), lob_table) == [(1, "ab" + GRINNING), (2, "ab" + GRINNING)]


@pytest.mark.parametrize("pieces", [[b"a\xc3", b"\xa9b"], [b"a", b"\xc3", b"\xa9", b"b"], [b"a\xc3\xa9b"]],
                         ids=["split-in-two", "byte-by-byte", "whole"])
def test_character_split_between_pieces_is_stored_whole(conn, cursor, lob_table, pieces):
    column = "N"
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s (ID, %s) VALUES (?, ?)" % (lob_table, column), (1, lob))
    assert [lob.write(p) for p in pieces] == [len(p) for p in pieces]
    assert lob.close() is None
    assert conn.commit() is None
    cursor.execute("SELECT %s FROM %s" % (column, lob_table))
    assert cursor.fetchone() == ("a\u00e9b",)


def test_value_ending_inside_a_character_fails_its_close_and_the_commit(conn, cursor, lob_table):
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, (1, lob))
    assert lob.write(b"a\xc3") == 2
    with pytest.raises(voredede.Error) as raised:
        lob.close()
    assert raised.value.args[0] == -10408
    with pytest.raises(voredede.Error) as raised:
        conn.commit()
    assert raised.value.args[0] == -10200
    conn.rollback()
    assert rows(cursor, lob_table) == []


def test_refused_executemany_leaves_its_lob_objects_unbound(conn, cursor, lob_table):
    first, second = voredede.LOB(), voredede.LOB()
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, ((1, first), (2, second)))
    assert raised.value.args[0] == -10345
    for lob in (first, second):
        with pytest.raises(voredede.Error) as raised:
            lob.write("x")
        assert raised.value.args == (0, "LOB is not bound to a Cursor object.")
        assert lob.close() is None
    # Bound again, they work.
    cursor.execute("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, (1, first))
    first.write("y")
    first.close()
    conn.commit()
    assert rows(cursor, lob_table) == [(1, "y")]


@pytest.fixture
def fetched_text(conn, cursor, lob_table):
    cursor.execute("INSERT INTO %s (ID, N) VALUES (1, ?)" % lob_table, ("a" + GRINNING + "bc",))
    conn.commit()
    cursor.execute("SELECT N FROM %s" % lob_table)
    (lob,) = cursor.fetchone(uselob=1)
    return lob


def test_read_starting_inside_a_character_is_refused_and_keeps_the_position(fetched_text):
    assert fetched_text.read(1) == "a"
    with pytest.raises(voredede.Error) as raised:
        fetched_text.read(2, 3)  # from the second half of the emoji
    assert raised.value.args[0] == 0
    assert fetched_text.read() == GRINNING + "bc"


def test_read_after_its_connection_closed_fails_alike_each_time(conn, cursor, lob_table):
    # Larger than a row brings: reading asks the server.
    cursor.execute("INSERT INTO %s (ID, N) VALUES (1, ?)" % lob_table, ("x" * 100000,))
    conn.commit()
    cursor.execute("SELECT N FROM %s" % lob_table)
    (lob,) = cursor.fetchone(uselob=1)
    assert lob.read(1) == "x"
    conn.close()
    for _ in range(3):
        with pytest.raises(voredede.Error) as raised:
            lob.read(10, 90000)
        assert raised.value.args[0] == -10821


@pytest.mark.parametrize("move", ["execute", "fetchone", "nextset", "close"])
def test_fetched_lob_kept_past_its_cursor_moving_on_is_refused_never_read(conn, cursor, lob_table, move):
    cursor.execute("INSERT INTO %s (ID, N, B) VALUES (1, 'abc', X'0A0B0C')" % lob_table)
    cursor.execute("INSERT INTO %s (ID, N, B) VALUES (2, 'de', X'0D0E')" % lob_table)
    conn.commit()
    reader = conn.cursor()
    for _ in range(8):
        reader.execute("SELECT ID, N, B FROM %s ORDER BY ID" % lob_table)
        _, text, data = reader.fetchone(uselob=True)
        fresh = None
        if move == "execute":
            reader.execute("SELECT ID, N, B FROM %s WHERE ID = 2" % lob_table)
            fresh = reader.fetchone(uselob=True)
        elif move == "fetchone":
            fresh = reader.fetchone(uselob=True)
        elif move == "nextset":
            assert reader.nextset() is None
        else:
            reader.close()
            reader = conn.cursor()
        for stale in (text, data):
            with pytest.raises(voredede.Error) as raised:
                stale.read()
            assert raised.value.args == (0, "LOB is not bound to a Cursor object.")
            assert stale.close() is None
        if fresh is not None:
            assert (fresh[1].read(), fresh[2].read()) == ("de", b"\x0D\x0E")


@pytest.mark.parametrize("autocommit", [False, True], ids=["transaction", "autocommit"])
def test_lob_closes_after_another_cursor_read_and_another_session_committed(conn, connect, cursor, lob_table, table,
                                                                          autocommit):
    # The row is written when its LOB closes: neither what another cursor
    # of the connection read meanwhile (a result still open) nor another
    # session's commit since keeps it from being stored.
    other_table = table("K INT")
    cursor.execute("INSERT INTO %s VALUES (0)" % other_table)
    conn.commit()
    conn.setautocommit(autocommit)
    other = connect()
    writer, reader = conn.cursor(), conn.cursor()
    lob = voredede.LOB()
    writer.execute("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, (1, lob))
    lob.write("abc")
    # A result of a table larger than one reply: it stays open on the
    # server, with the view of the database it was opened with.
    reader.execute("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 100000) "
                   "SELECT N FROM R, %s" % other_table)
    assert reader.fetchone() == (1,)
    other.cursor().execute("INSERT INTO %s VALUES (1)" % other_table)
    other.commit()
    assert lob.close() is None
    assert reader.fetchone() == (2,)
    conn.commit()
    assert rows(cursor, lob_table) == [(1, "abc")]
