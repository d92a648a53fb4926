"""LOB objects whose write fails, whose bytes are no text, and whose
connection went: a failed close ends its statement, bytes for a CLOB or
NCLOB are the text's CESU-8 or are refused before anything is stored, and a
value of a closed connection answers the same each time."""

import pytest

import voredede
from conftest import PASSWORD, USER
from queries import rows_of
from testserver import TestServer


@pytest.fixture
def lobs(conn, table):
    name = table("ID INT PRIMARY KEY, N NCLOB, C CLOB")
    conn.commit()
    return name


def stored(connect, name):
    return rows_of(connect().cursor(), "SELECT ID, N, C FROM %s ORDER BY ID" % name)


@pytest.mark.parametrize("autocommit", [False, True], ids=["transaction", "autocommit"])
def test_close_the_server_refuses_ends_its_statement(conn, connect, cursor, lobs, autocommit):
    conn.setautocommit(autocommit)
    sql = "INSERT INTO %s (ID, C) VALUES (?, ?)" % lobs
    cursor.execute(sql, (1, "first"))
    conn.commit()
    lob = voredede.LOB()
    cursor.execute(sql, (1, lob))
    lob.write("twice")
    with pytest.raises(voredede.Error) as raised:
        lob.close()
    assert raised.value.args[0] == 301
    # The statement ended with the refusal: the connection commits, and the
    # same text runs again.
    assert conn.commit() is None
    again = voredede.LOB()
    assert cursor.execute(sql, (2, again)) is True
    again.write("second")
    assert again.close() is None
    conn.commit()
    assert stored(connect, lobs) == [(1, None, "first"), (2, None, "second")]


def assert_let_go(lob):
    with pytest.raises(voredede.Error) as raised:
        lob.write(b"x")
    assert raised.value.args == (0, "LOB is not bound to a Cursor object.")
    assert lob.close() is None


def test_lob_objects_of_a_statement_a_commit_ended_are_let_go(conn, connect, cursor, lobs):
    sql = "INSERT INTO %s (ID, C, N) VALUES (?, ?, ?)" % lobs
    cursor.execute(sql, (1, "first", None))
    conn.commit()
    a, b = voredede.LOB(), voredede.LOB()
    cursor.execute(sql, (1, a, b))
    a.write("twice")
    b.write("twice")
    with pytest.raises(voredede.IntegrityError):
        conn.commit()
    for lob in (a, b, a):
        assert_let_go(lob)
    assert conn.commit() is None
    assert stored(connect, lobs) == [(1, None, "first")]


def test_lob_objects_of_a_statement_whose_session_was_lost_are_let_go():
    with TestServer(args=["--user", "%s:%s" % (USER, PASSWORD)]) as own:
        conn = voredede.connect("127.0.0.1:%d" % own.ports[0], "", USER, PASSWORD, None)
        conn.setautocommit(True)
        cursor = conn.cursor()
        cursor.execute("CREATE TABLE L (ID INT, A CLOB, B BLOB)")
        a, b = voredede.LOB(), voredede.LOB()
        cursor.execute("INSERT INTO L VALUES (?, ?, ?)", (1, a, b))
        a.write("x")
        b.write(b"y")
        own.stop()
        with pytest.raises(voredede.OperationalError):
            a.close()
        for lob in (b, a, b):
            assert_let_go(lob)


def test_rollback_under_autocommit_leaves_the_lob_to_be_written(conn, connect, cursor, lobs):
    conn.setautocommit(True)
    sql = "INSERT INTO %s (ID, C) VALUES (?, ?)" % lobs
    lob = voredede.LOB()
    cursor.execute(sql, (1, lob))
    lob.write("ab")
    # Each statement is a transaction of its own, ended by its last LOB.
    assert conn.rollback() is None
    lob.write("cd")
    assert lob.close() is None
    left = voredede.LOB()
    cursor.execute(sql, (2, left))
    left.write("left")
    conn.rollback()
    conn.commit()
    # The next execute of the same text ends the object with what was
    # written, then runs.
    assert cursor.execute(sql, (3, "after")) is True
    assert stored(connect, lobs) == [(1, None, "abcd"), (2, None, "left"), (3, None, "after")]


@pytest.mark.parametrize("column", ["N", "C"])
@pytest.mark.parametrize("pieces", [[b"a\xc3", b"\xa9b"], [b"a", b"\xc3", b"\xa9", b"b"], [b"a\xc3\xa9b"],
                                    [bytearray(b"a\xc3"), memoryview(b"\xa9b")],
                                    [b"x\xed\xa0\xbd", b"\xed\xb8\x80"]],
                         ids=["split-in-two", "byte-by-byte", "whole", "buffers", "pair-split"])
def test_bytes_are_the_text_they_encode_in_either_text_lob(conn, connect, cursor, lobs, column, pieces):
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s (ID, %s) VALUES (?, ?)" % (lobs, column), (1, lob))
    assert [lob.write(p) for p in pieces] == [len(p) for p in pieces]
    assert lob.close() is None
    conn.commit()
    expected = (b"".join(bytes(p) for p in pieces)).decode("utf-8", "surrogatepass")
    expected = expected.encode("utf-16", "surrogatepass").decode("utf-16")
    row = stored(connect, lobs)[0]
    assert row[1 if column == "N" else 2] == expected


@pytest.mark.parametrize("column", ["N", "C"])
def test_a_character_left_incomplete_fails_the_close_in_either_text_lob(conn, connect, cursor, lobs, column):
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s (ID, %s) VALUES (?, ?)" % (lobs, column), (1, lob))
    assert lob.write(b"a\xe2\x82") == 3
    with pytest.raises(voredede.Error) as raised:
        lob.close()
    assert raised.value.args == (-10408, "Character conversion failed")
    conn.rollback()
    assert stored(connect, lobs) == []


def test_a_close_refused_under_autocommit_leaves_the_text_to_run_again(conn, connect, cursor, lobs):
    conn.setautocommit(True)
    sql = "INSERT INTO %s (ID, C) VALUES (?, ?)" % lobs
    lob = voredede.LOB()
    cursor.execute(sql, (1, lob))
    lob.write(b"a\xe2\x82")
    with pytest.raises(voredede.Error) as raised:
        lob.close()
    assert raised.value.args[0] == -10408
    assert cursor.execute(sql, (2, "after")) is True
    assert stored(connect, lobs) == [(2, None, "after")]


@pytest.mark.parametrize("column", ["N", "C"])
@pytest.mark.parametrize("data", [b"a\xc0\xaf", b"a\xed\xa0\x80b", b"\xf0\x9f\x98\x80", b"a\xf0\x9f", b"\xf0",
                                  b"a\xe9b", b"\xed\xb0\x80"],
                         ids=["overlong", "lone-high-half", "four-bytes", "four-byte-lead-at-the-end",
                              "four-byte-lead-alone", "latin-1", "lone-low-half"])
def test_bytes_that_are_no_text_are_refused_at_the_write(conn, connect, cursor, lobs, column, data):
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s (ID, %s) VALUES (?, ?)" % (lobs, column), (1, lob))
    assert lob.write("ok") > 0
    refuse_piece(lob, data)
    # Nothing of the refused piece went, and the value without it is not
    # what was written: the later write() and the close() refuse again, and
    # the statement waits for the rollback, nothing stored.
    refuse_piece(lob, b"!")
    refuse_close(lob)
    with pytest.raises(voredede.Error) as raised:
        conn.commit()
    assert raised.value.args[0] == -10200
    conn.rollback()
    assert stored(connect, lobs) == []


def refuse_close(lob):
    with pytest.raises(voredede.Error) as raised:
        lob.close()
    assert raised.value.args == (-10408, "Character conversion failed")


def refuse_piece(lob, data):
    with pytest.raises(voredede.Error) as raised:
        lob.write(data)
    assert raised.value.args == (-10408, "Character conversion failed")


def value_of(connect, lobs, column):
    return stored(connect, lobs)[0][1 if column == "N" else 2]


@pytest.mark.parametrize("column", ["N", "C"])
def test_text_after_bytes_held_back_is_refused_and_they_wait_on(conn, connect, cursor, lobs, column):
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s (ID, %s) VALUES (?, ?)" % (lobs, column), (1, lob))
    assert lob.write(b"\xe2\x82") == 2
    refuse_piece(lob, "ab")
    # The value is cut: the bytes that would finish the character are
    # refused as well, and so is the close.
    refuse_piece(lob, b"\xac")
    refuse_close(lob)
    conn.rollback()
    assert stored(connect, lobs) == []


def test_a_fetched_lob_of_a_closed_connection_answers_the_same_each_time(connect, lobs):
    conn = connect()
    cursor = conn.cursor()
    cursor.execute("INSERT INTO %s (ID, C, N) VALUES (?, ?, ?)" % lobs, (1, "short", "x" * 5000))
    conn.commit()
    cursor.execute("SELECT C, N FROM %s" % lobs)
    short, long = cursor.fetchone(uselob=True)
    assert short.read(2) == "sh"
    conn.close()
    for lob in (short, long, short, long):
        for read in (lambda: lob.read(), lambda: lob.read(1, 1)):
            with pytest.raises(voredede.Error) as raised:
                read()
            assert raised.value.args == (-10821, "Session not connected")


@pytest.mark.parametrize("refused", [
    lambda lob: (1, lob, object()),
    lambda lob: (1, lob),
    lambda lob: (1, lob, lob),
], ids=["later-parameter-invalid", "parameter-missing", "same-lob-twice"])
def test_a_lob_object_of_a_refused_execute_is_let_go(conn, connect, cursor, lobs, refused):
    lob = voredede.LOB()
    with pytest.raises(voredede.Error):
        cursor.execute("INSERT INTO %s (ID, C, N) VALUES (?, ?, ?)" % lobs, refused(lob))
    assert_let_go(lob)
    # Bound again, it works.
    cursor.execute("INSERT INTO %s (ID, C) VALUES (?, ?)" % lobs, (1, lob))
    lob.write("y")
    lob.close()
    conn.commit()
    assert stored(connect, lobs) == [(1, None, "y")]


@pytest.mark.parametrize("autocommit", [False, True], ids=["transaction", "autocommit"])
@pytest.mark.parametrize("call", ["execute", "callproc"])
def test_the_server_refusal_of_an_execute_with_a_lob_is_raised_and_the_lob_let_go(conn, cursor, table, autocommit,
                                                                                   call):
    conn.setautocommit(autocommit)
    name = table("ID SMALLINT, D DECIMAL(3,1), C CLOB")
    conn.commit()
    lob = voredede.LOB()
    sql = "INSERT INTO %s VALUES (?, ?, ?)" % name
    with pytest.raises(voredede.DataError) as raised:
        getattr(cursor, call)(sql, (70000, None, lob))
    assert raised.value.args[0] == 314
    with pytest.raises(voredede.Error) as raised:
        lob.write("x")
    assert raised.value.args == (0, "LOB is not bound to a Cursor object.")
    assert lob.close() is None


@pytest.mark.parametrize("declared,stored", [("VARCHAR(10)", "61FF62"), ("VARCHAR(10)", "FF"),
                                              ("NVARCHAR(10)", "EDA080"), ("NVARCHAR(10)", "61EDB080")])
def test_text_the_server_sent_undecodable_is_a_data_error_and_the_cursor_goes_on(cursor, table, declared, stored):
    name = table("K INT, V %s" % declared)
    cursor.execute("INSERT INTO %s VALUES (1, CAST(X'%s' AS TEXT))" % (name, stored))
    cursor.execute("INSERT INTO %s VALUES (2, 'fine')" % name)
    cursor.execute("SELECT K, V FROM %s ORDER BY K" % name)
    with pytest.raises(voredede.DataError) as raised:
        cursor.fetchone()
    code, text = raised.value.args
    assert code == -10427 and text.startswith("Conversion of parameter/column (2) ")
    assert cursor.fetchone() == (2, "fine")


def test_a_refused_piece_inside_a_character_cuts_the_value(conn, connect, cursor, lobs):
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s (ID, C) VALUES (?, ?)" % lobs, (1, lob))
    assert lob.write(b"a\xc3") == 2
    # Even the bytes that would finish the character the refused piece
    # began inside are refused after it: the value is not what was written.
    for refused in (b"\xff", b"\xa9\xc0\xaf\xe2", b"\xa9b"):
        with pytest.raises(voredede.Error) as raised:
            lob.write(refused)
        assert raised.value.args[0] == -10408
    refuse_close(lob)
    conn.rollback()
    assert stored(connect, lobs) == []
