"""Statements: direct and prepared execution, the prepare cache, fetch
loops, descriptions and row counts."""

import pytest

import voredede
from queries import rows_of

EXECUTE = 13


def test_same_text_is_prepared_once(server, cursor, table):
    name = table("A INT, B NVARCHAR(10)")
    sql = "INSERT INTO %s VALUES (?, ?)" % name
    before = server.prepare_count()
    assert cursor.execute(sql, (1, "one")) is True
    assert cursor.execute(sql, (2, "two")) is True
    assert server.prepare_count() == before + 1
    # A direct execution in between empties the cache.
    assert cursor.execute("SELECT 1 FROM DUMMY") is True
    assert cursor.execute(sql, (3, "three")) is True
    assert server.prepare_count() == before + 2
    cursor.execute("SELECT A, B FROM %s ORDER BY A" % name)
    assert [cursor.fetchone() for _ in range(4)] == [(1, "one"), (2, "two"), (3, "three"), None]


def test_empty_parameter_tuple_takes_the_prepared_road(server, cursor):
    before = server.prepare_count()
    assert cursor.execute("SELECT 2 FROM DUMMY", ()) is True
    assert server.prepare_count() == before + 1
    assert cursor.fetchone() == (2,)


def test_fetch_loop_over_1000_rows(cursor, table):
    name = table("A INT, B NVARCHAR(20)")
    cursor.execute("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 1000) "
                   "INSERT INTO %s SELECT I, 'row ' || I FROM N" % name)
    cursor.execute("SELECT A, B FROM %s ORDER BY A" % name)
    rows = []
    while True:
        row = cursor.fetchone()
        if row is None:
            break
        rows.append(row)
    assert rows == [(i, "row %d" % i) for i in range(1, 1001)]
    assert cursor.fetchone() is None


def test_description(cursor, table):
    name = table("ID INT NOT NULL, NAME NVARCHAR(20), STAMP TIMESTAMP, PRICE DECIMAL(18,2)")
    assert cursor.description() == ()
    cursor.execute("SELECT ID, NAME AS LABEL, STAMP, PRICE FROM %s" % name)
    described = cursor.description()
    assert [d[0] for d in described] == ["ID", "LABEL", "STAMP", "PRICE"]
    assert all(len(d) == 7 for d in described)
    assert [d[1] for d in described] == [3, 11, 16, 5]
    assert described[1][2] == 20
    assert (described[3][4], described[3][5]) == (18, 2)
    assert cursor.description_ext()[0] == (name,)


def test_rows_affected(cursor, table):
    assert cursor.get_rows_affected() == -1
    name = table("A INT")
    for i in range(4):
        cursor.execute("INSERT INTO %s VALUES (?)" % name, (i,))
    cursor.execute("UPDATE %s SET A = A + 10 WHERE A < 3" % name)
    assert cursor.get_rows_affected() == 3
    assert cursor.has_result_set() is False
    assert cursor.fetchone() is None


def test_executemany_of_direct_statements(cursor, table):
    name = table("A INT")
    result = cursor.executemany(("INSERT INTO %s VALUES (1)" % name, "INSERT INTO %s VALUES (2)" % name))
    assert result == (True, True)
    cursor.execute("SELECT COUNT(*) FROM %s" % name)
    assert cursor.fetchone() == (2,)


def test_executemany_one_row(cursor, table):
    name = table("A INT, B NVARCHAR(5)")
    result = cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, ((1, "x"),))
    assert len(result) == 1 and type(result[0]) is bool
    cursor.execute("SELECT A, B FROM %s" % name)
    assert cursor.fetchone() == (1, "x")


def test_executemany_of_several_rows(cursor, table):
    name = table("A INT, B NVARCHAR(5), C VARBINARY(4)")
    rows = ((1, "one", b"\x01"), (2, None, b"\x02\x00"), (3, "three", None))
    result = cursor.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name, rows)
    assert len(result) == 3 and all(type(r) is bool for r in result)
    cursor.execute("SELECT A, B, C FROM %s ORDER BY A" % name)
    assert [cursor.fetchone() for _ in range(4)] == list(rows) + [None]


def test_rows_of_one_batch_must_agree_on_types(cursor, table):
    name = table("A NVARCHAR(5)")
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany("INSERT INTO %s VALUES (?)" % name, ((1,), ("x",)))
    assert raised.value.args == (0, "Parameter [1] has values of different types in one batch")


@pytest.mark.parametrize("args,text", [
    ((), "query[,(parameters[,parameters])] is necessary"),
    (([],), "First argument must be a tuple."),
    (("INSERT", 1), "Second argument should be a tuple or a dictionary"),
    ((1, ((1,),)), "First argument must be a string."),
])
def test_executemany_argument_errors(cursor, args, text):
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany(*args)
    assert raised.value.args == (0, text)


def test_nextset_after_the_last_result(cursor):
    cursor.execute("SELECT 1 FROM DUMMY")
    assert cursor.has_result_set() is True
    assert cursor.nextset() is None
    assert cursor.fetchone() is None


@pytest.mark.parametrize("holdability", [0, 1])
def test_holdability(cursor, holdability):
    cursor.set_resultset_holdability(holdability)
    assert cursor.get_resultset_holdability() == holdability


def test_parameter_description(cursor, table):
    name = table("A INT, B NVARCHAR(7)")
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, "x"))
    described = cursor.parameter_description()
    assert [(d[1], d[2], d[3]) for d in described] == [(3, "In", 10), (11, "In", 7)]
    assert all(len(d) == 8 for d in described)


def test_empty_executemany_runs_nothing_after_a_batch(server, cursor, table):
    name = table("A INT, B NVARCHAR(2000)")
    sql = "INSERT INTO %s VALUES (?, ?)" % name
    rows = tuple((i, "row %d " % i * 100) for i in range(50))
    assert cursor.executemany(sql, rows) == (True,) * 50
    before = server.request_count(EXECUTE)
    # The statement is still prepared and bound from the call before, whose
    # buffers are gone: nothing may run with them.
    assert cursor.executemany(sql, ()) == ()
    assert cursor.get_rows_affected() == 0
    assert server.request_count(EXECUTE) == before
    assert rows_of(cursor, "SELECT A, B FROM %s ORDER BY A" % name) == list(rows)


def test_empty_executemany_of_texts_runs_nothing_after_a_batch(cursor, table):
    name = table("A INT")
    assert cursor.executemany(tuple("INSERT INTO %s VALUES (%d)" % (name, i) for i in range(5))) == (True,) * 5
    # Neither the row count nor the row states of the batch before.
    assert cursor.executemany(()) == ()
    assert cursor.get_rows_affected() == 0
    assert rows_of(cursor, "SELECT A FROM %s ORDER BY A" % name) == [(i,) for i in range(5)]


def test_empty_executemany_of_texts_on_a_closed_connection_raises(conn, cursor):
    conn.close()
    # An empty batch sends nothing, and still fails as every call of a
    # closed connection does.
    with pytest.raises(voredede.InterfaceError) as raised:
        cursor.executemany(())
    assert raised.value.args == (0, "Connection is closed.")


def failed_batch(cursor, sql):
    cursor.executemany(sql, ((7, "x"), (8, "y")))
    # Its binding fails half way and leaves the bindings of the one before.
    with pytest.raises(voredede.Error):
        cursor.executemany(sql, ((9, "z"), (10, object())))


@pytest.mark.parametrize("earlier,expected", [
    (lambda c, sql: c.execute(sql, (7, "x" * 1000)), [(7,)]),
    (lambda c, sql: c.executemany(sql, ((7, "x"), (8, "y" * 1000))), [(7,), (8,)]),
    (failed_batch, [(7,), (8,)]),
], ids=["execute", "executemany", "failed-executemany"])
def test_callproc_without_parameters_never_runs_with_earlier_bindings(server, cursor, table, earlier, expected):
    name = table("A INT, B NVARCHAR(2000)")
    sql = "INSERT INTO %s VALUES (?, ?)" % name
    earlier(cursor, sql)
    before = server.request_count(EXECUTE)
    with pytest.raises(voredede.Error) as raised:
        cursor.callproc(sql)
    assert raised.value.args == (0, "Parameter[1] is required")
    assert server.request_count(EXECUTE) == before
    assert rows_of(cursor, "SELECT A FROM %s ORDER BY A" % name) == expected


def test_callproc_without_parameters_runs_once_after_a_batch(cursor, table):
    name = table("A INT")
    sql = "INSERT INTO %s VALUES (5)" % name
    assert cursor.executemany(sql, ((), (), ())) == (True,) * 3
    assert cursor.callproc(sql) is None
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(4,)]


@pytest.mark.parametrize("parameters", [None, ()], ids=["direct", "prepared"])
def test_each_result_set_is_read_with_its_own_columns(cursor, parameters):
    # A new result set may take the place of the one before it; its columns
    # are described anew.
    queries = [("SELECT 1 FROM DUMMY", (1,)), ("SELECT 'abc', 2 FROM DUMMY", ("abc", 2)),
               ("SELECT 3, 'x', 4 FROM DUMMY", (3, "x", 4)), ("SELECT 'y' FROM DUMMY", ("y",))]
    for sql, expected in queries * 3:
        cursor.execute(sql, parameters)
        assert cursor.fetchone() == expected
        assert cursor.fetchone() is None


def test_failed_batch_of_texts_reports_no_earlier_row_count(cursor, table):
    name = table("A INT")
    cursor.executemany("INSERT INTO %s VALUES (?)" % name, ((1,), (2,), (3,)))
    cursor.execute("UPDATE %s SET A = A + 10" % name)
    assert cursor.get_rows_affected() == 3
    # The query is refused before the batch runs.
    with pytest.raises(voredede.Error):
        cursor.executemany(("INSERT INTO %s VALUES (4)" % name, "SELECT A FROM %s" % name))
    assert cursor.get_rows_affected() == -1
    assert rows_of(cursor, "SELECT A FROM %s ORDER BY A" % name) == [(11,), (12,), (13,)]


def test_scroll_position_stays_with_its_result_set(cursor, table):
    name = table("A INT")
    cursor.executemany("INSERT INTO %s VALUES (?)" % name, tuple((i,) for i in range(1, 6)))
    cursor.execute("SELECT A FROM %s ORDER BY A" % name)
    assert cursor.relative(2) is True
    # The next result set is read from its first row, not from where the
    # one before was moved to.
    assert cursor.callproc("CALL ROWS_AND_TOTAL(?, ?)", (3, None)) == (3, 6)
    assert [cursor.fetchone() for _ in range(4)] == [(1, "row 1"), (2, "row 2"), (3, "row 3"), None]
