"""What a cursor call answers when things do not go the plain way: a
scrollable execute the connection cannot serve, moves to no row, writing a
fetched LOB, rows of a batch that fail, and integers beyond their column."""

import pytest

import voredede
from queries import rows_of

_own = [0]


def own_table(cursor, columns):
    """A fresh table made on this cursor's own connection."""
    _own[0] += 1
    name = "OUTCOMES%d" % _own[0]
    cursor.execute("CREATE TABLE %s (%s)" % (name, columns))
    return name


def test_scrollable_execute_without_the_property_is_refused_and_changes_nothing_after(connect):
    cursor = connect(properties={"AUTOCOMMIT": "1"}).cursor()
    name = own_table(cursor, "K INT, V VARCHAR(10)")
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, tuple((k, "v%d" % k) for k in range(1, 1001)))
    for parameters in [(0,), None]:
        sql = "SELECT K FROM %s WHERE K > 0" % name + (" AND K > ?" if parameters else "")
        with pytest.raises(voredede.Error) as refused:
            cursor.execute(sql, parameters, False, True)
        assert refused.value.errorcode == -10808
        assert "SCROLLABLERESULT=1" in refused.value.errortext
        # A file name at most, never the folders of the build machine.
        assert "/" not in refused.value.errortext
    # Later statements with parameters run as they would have before.
    assert cursor.execute("UPDATE %s SET V = ? WHERE K = ?" % name, ("x", 1)) is True
    assert cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (2000, "y")) is True
    with pytest.raises(voredede.Error):
        cursor.execute("SELECT K FROM %s" % name, None, False, True)
    assert cursor.executemany(("INSERT INTO %s VALUES (2001, 'z')" % name,)) == (True,)
    assert rows_of(cursor, "SELECT V FROM %s WHERE K IN (1, 2000, 2001) ORDER BY K" % name) == [
        ("x",), ("y",), ("z",)]


@pytest.mark.parametrize("parameters", [(0,), None])
def test_scrollable_execute_with_the_property_reaches_every_row(connect, parameters):
    cursor = connect(properties={"AUTOCOMMIT": "1", "SCROLLABLERESULT": "1"}).cursor()
    name = own_table(cursor, "K INT")
    cursor.executemany("INSERT INTO %s VALUES (?)" % name, tuple((k,) for k in range(1, 1001)))
    sql = "SELECT K FROM %s WHERE K > 0" % name + (" AND K > ?" if parameters else "") + " ORDER BY K"
    assert cursor.execute(sql, parameters, False, True) is True
    assert cursor.absolute(10) is True
    assert cursor.fetchone() == (10,)
    assert cursor.absolute(500) is True
    assert cursor.fetchone() == (500,)
    assert cursor.execute("INSERT INTO %s VALUES (?)" % name, (2000,)) is True


# (move, the row fetchone gives after it) from row 2 of five rows: a move to
# no row answers None and leaves the cursor where the move put it; a cursor
# left on a row gives that row next.
@pytest.mark.parametrize("move, after", [
    (lambda c: c.absolute(0), (2,)),       # names no row: the cursor stays on its row
    (lambda c: c.absolute(99), None),      # past the end
    (lambda c: c.absolute(-99), (1,)),     # before the start
    (lambda c: c.relative(-10), (1,)),
    (lambda c: c.relative(10), None),
])
def test_a_move_to_no_row_answers_none(connect, move, after):
    cursor = connect(properties={"AUTOCOMMIT": "1", "SCROLLABLERESULT": "1"}).cursor()
    name = own_table(cursor, "K INT")
    cursor.executemany("INSERT INTO %s VALUES (?)" % name, tuple((k,) for k in range(1, 6)))
    cursor.execute("SELECT K FROM %s WHERE K < ? ORDER BY K" % name, (6,), False, True)
    assert cursor.absolute(2) is True
    assert move(cursor) is None
    assert cursor.fetchone() == after


def test_writing_a_fetched_lob_says_why_it_fails(cursor, table):
    name = table("K INT, C CLOB")
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, "hello"))
    cursor.execute("SELECT C FROM %s" % name)
    lob = cursor.fetchone(True)[0]
    with pytest.raises(voredede.Error) as refused:
        lob.write(b"abc")
    assert refused.value.args == (0, "LOB is read-only; cannot write data to fetched LOB column[1]")
    assert lob.read() == "hello"


@pytest.mark.parametrize("rows, statuses", [
    (((10, "a"), (11, "too long!"), (12, "c")), (True, False, True)),
    (((10, "a"), (11, "b")), None),
])
def test_failed_batch_tells_which_rows_were_stored(cursor, table, rows, statuses):
    name = table("K INT, V VARCHAR(5)")
    if statuses is None:
        # A failure before any row runs: none was stored.
        rows = rows + ((12, 13),)
        statuses = (False, False, False)
        with pytest.raises(voredede.Error) as failed:
            cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, rows)
    else:
        with pytest.raises(voredede.Error) as failed:
            cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, rows)
        assert failed.value.errorcode == 414
    assert failed.value.rowstatus == statuses
    stored = [row[0] for row, ok in zip(rows, statuses) if ok]
    assert rows_of(cursor, "SELECT K FROM %s ORDER BY K" % name) == [(k,) for k in stored]


def test_a_row_that_ran_is_done_whatever_it_changed(cursor, table):
    """A row (or text) the server ran is True whether it changed no row, one
    or several: the ones marked False are the ones to send again, and a row
    that ran must not run twice."""
    name = table("K INT, V VARCHAR(5)")
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, ((1, "a"), (1, "b"), (2, "c")))
    sql = "UPDATE %s SET V = ? WHERE K = ?" % name
    # Two rows, none, a value too long, one.
    with pytest.raises(voredede.Error) as failed:
        cursor.executemany(sql, (("x", 1), ("y", 9), ("too long", 2), ("z", 2)))
    assert failed.value.errorcode == 414
    assert failed.value.rowstatus == (True, True, False, True)
    assert cursor.executemany(sql, (("p", 1), ("q", 9))) == (True, True)
    texts = ("UPDATE %s SET V = 'm' WHERE K = 1" % name, "DELETE FROM %s WHERE K = 9" % name,
             "UPDATE %s SET V = 'n' WHERE K = 2" % name)
    assert cursor.executemany(texts) == (True, True, True)
    assert cursor.get_rows_affected() == 3
    assert rows_of(cursor, "SELECT K, V FROM %s ORDER BY K, V" % name) == [(1, "m"), (1, "m"), (2, "n")]


# (column type, too large, too small): each one past its column's range.
@pytest.mark.parametrize("sqltype, large, small", [
    ("TINYINT", 256, -1),
    ("SMALLINT", 2 ** 15, -2 ** 15 - 1),
    ("INTEGER", 2 ** 31, -2 ** 31 - 1),
    ("BIGINT", 2 ** 63, -2 ** 63 - 1),
])
def test_integer_overflow_names_value_parameter_and_row(cursor, table, sqltype, large, small):
    name = table("K INT, V %s" % sqltype)
    for value in (large, small):
        with pytest.raises(voredede.Error) as single:
            cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, value))
        assert single.value.errortext == "numeric overflow: %d (parameter 2, row 1)" % value
        with pytest.raises(voredede.Error) as batch:
            cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, ((1, 0), (2, value)))
        assert batch.value.errortext == "numeric overflow: %d (parameter 2, row 2)" % value


def test_a_batch_row_refused_before_it_is_sent_is_not_stored(cursor):
    """A LOB object cannot go to a procedure: the one-row batch is refused
    before its row goes out, and the row is reported not stored, not with
    the outcome of the batch before it on the same statement."""
    sql = "CALL IN_LOB(?, ?)"
    assert cursor.executemany(sql, ((b"abc", None),)) == (True,)
    with pytest.raises(voredede.Error) as refused:
        cursor.executemany(sql, ((voredede.LOB(), None),))
    assert refused.value.errorcode == -10343
    assert refused.value.rowstatus == (False,)
