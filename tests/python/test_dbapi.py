"""PEP 249 beside the module's own calls: the module's attributes, type
objects and constructors, fetchall, fetchmany and iteration, the cursor's
attributes, with blocks, and the exception class each failure raises."""

import copy
import datetime
import pickle
import time

import pytest

import voredede


def test_module_attributes():
    assert (voredede.apilevel, voredede.threadsafety, voredede.paramstyle) == ("2.0", 3, "qmark")


# A column of each kind, with the type object it is of.
KINDS = [
    ("TINYINT", "NUMBER"), ("SMALLINT", "NUMBER"), ("INTEGER", "NUMBER"), ("BIGINT", "NUMBER"),
    ("DECIMAL(10,2)", "NUMBER"), ("REAL", "NUMBER"), ("DOUBLE", "NUMBER"),
    ("CHAR(3)", "STRING"), ("VARCHAR(10)", "STRING"), ("NCHAR(3)", "STRING"), ("NVARCHAR(10)", "STRING"),
    ("CLOB", "STRING"), ("NCLOB", "STRING"), ("ALPHANUM(8)", "STRING"),
    ("BINARY(4)", "BINARY"), ("VARBINARY(4)", "BINARY"), ("BLOB", "BINARY"),
    ("DATE", "DATETIME"), ("TIME", "DATETIME"), ("TIMESTAMP", "DATETIME"),
    ("SECONDDATE", "DATETIME"), ("DAYDATE", "DATETIME"), ("SECONDTIME", "DATETIME"), ("LONGDATE", "DATETIME"),
]
TYPE_OBJECTS = ("STRING", "BINARY", "NUMBER", "DATETIME", "ROWID")


def test_type_objects_compare_equal_to_the_type_codes_of_their_kind(cursor, table):
    name = table(", ".join("C%d %s" % (i, sql) for i, (sql, _) in enumerate(KINDS)))
    cursor.execute("SELECT * FROM %s" % name)
    wrong = []
    for (sql, kind), column in zip(KINDS, cursor.description):
        code = column[1]
        for other in TYPE_OBJECTS:
            expected = other == kind
            if (code == getattr(voredede, other)) is not expected or \
                    (getattr(voredede, other) == code) is not expected or \
                    (code != getattr(voredede, other)) is expected:
                wrong.append((sql, code, other))
    assert wrong == []
    assert voredede.STRING != voredede.BINARY and voredede.STRING == voredede.STRING
    assert voredede.NUMBER != "3" and voredede.NUMBER != [3]
    assert len({voredede.STRING, voredede.STRING, voredede.NUMBER}) == 2


def test_constructors():
    assert voredede.Date(2002, 12, 25) == datetime.date(2002, 12, 25)
    assert voredede.Time(13, 45, 30) == datetime.time(13, 45, 30)
    assert voredede.Timestamp(2002, 12, 25, 13, 45, 30) == datetime.datetime(2002, 12, 25, 13, 45, 30)
    ticks = time.mktime((2002, 12, 25, 13, 45, 30, 0, 0, -1)) + 0.75
    assert voredede.DateFromTicks(ticks) == datetime.date(2002, 12, 25)
    assert voredede.TimeFromTicks(ticks) == datetime.time(13, 45, 30)
    assert voredede.TimestampFromTicks(ticks) == datetime.datetime(2002, 12, 25, 13, 45, 30)
    assert voredede.Binary(b"ab") == b"ab" and type(voredede.Binary(bytearray(b"x"))) is bytes


def test_constructed_values_round_trip(cursor, table):
    name = table("D DATE, T TIME, S TIMESTAMP, B VARBINARY(8)")
    row = (voredede.Date(2002, 12, 25), voredede.Time(13, 45, 30),
           voredede.Timestamp(2002, 12, 25, 13, 45, 30), voredede.Binary(b"\x00\xff"))
    cursor.execute("INSERT INTO %s VALUES (?, ?, ?, ?)" % name, row)
    cursor.execute("SELECT * FROM %s" % name)
    assert cursor.fetchall() == [row]


def filled(cursor, table, n):
    name = table("A INT, B VARCHAR(20), C NCLOB")
    rows = tuple((i, "v%d" % i, "c%d" % i if i % 3 else None) for i in range(n))
    if rows:
        cursor.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name, rows)
    return name, list(rows)


@pytest.mark.parametrize("n,fetchsize", [(0, None), (1, None), (7, 2), (2500, None), (1000, 32)])
def test_fetchall_gives_what_fetchone_gives(cursor, table, n, fetchsize):
    name, rows = filled(cursor, table, n)
    cursor.execute("SELECT * FROM %s ORDER BY A" % name)
    if fetchsize:
        cursor.setfetchsize(fetchsize)
    assert cursor.fetchall() == rows
    assert cursor.fetchall() == [] and cursor.fetchone() is None
    # After some rows fetchall gives the rest.
    cursor.execute("SELECT * FROM %s ORDER BY A" % name)
    if n:
        assert cursor.fetchone() == rows[0]
    assert cursor.fetchall() == rows[1:]


def test_fetchmany_reads_arraysize_rows_or_those_asked_for(cursor, table):
    name, rows = filled(cursor, table, 10)
    cursor.execute("SELECT * FROM %s ORDER BY A" % name)
    assert cursor.arraysize == 1
    assert cursor.fetchmany() == rows[:1]
    assert cursor.fetchmany(3) == rows[1:4]
    cursor.arraysize = 4
    assert cursor.fetchmany() == rows[4:8]
    assert cursor.fetchmany(size=0) == []
    assert cursor.fetchmany(size=5) == rows[8:]
    assert cursor.fetchmany() == []


@pytest.mark.parametrize("value,kind", [(0, ValueError), (-1, ValueError), ("2", TypeError), (2.0, TypeError)])
def test_arraysize_refuses_what_is_no_count(cursor, value, kind):
    with pytest.raises(kind):
        cursor.arraysize = value
    assert cursor.arraysize == 1


def test_fetchmany_refuses_a_negative_size_and_loses_no_row(cursor, table):
    name, rows = filled(cursor, table, 3)
    cursor.execute("SELECT * FROM %s ORDER BY A" % name)
    with pytest.raises(ValueError):
        cursor.fetchmany(-1)
    with pytest.raises(TypeError):
        cursor.fetchmany("2")
    assert cursor.fetchmany(2) == rows[:2]


def test_fetch_without_a_result_set(cursor, table):
    for call in (cursor.fetchall, cursor.fetchmany):
        with pytest.raises(voredede.ProgrammingError) as raised:
            call()
        assert raised.value.args == (0, "No result set to fetch from")
    name, _ = filled(cursor, table, 1)
    cursor.execute("UPDATE %s SET A = 5" % name)
    with pytest.raises(voredede.ProgrammingError):
        cursor.fetchall()
    assert cursor.fetchone() is None and list(cursor) == []


def test_iteration(cursor, table):
    name, rows = filled(cursor, table, 5)
    cursor.execute("SELECT * FROM %s ORDER BY A" % name)
    assert iter(cursor) is cursor
    assert next(cursor) == rows[0]
    assert [row for row in cursor] == rows[1:]
    with pytest.raises(StopIteration):
        next(cursor)


def test_a_failed_row_raises_from_fetchall_and_iteration(connect):
    # TEXT, without its compatible metadata, is a type the module does not read.
    cursor = connect(properties={"COMPATIBLEMETADATA": "0"}).cursor()
    cursor.execute("CREATE TABLE TX (A INT, B TEXT)")
    cursor.execute("INSERT INTO TX VALUES (1, 'x')")
    for fetch in (lambda c: c.fetchall(), lambda c: c.fetchmany(2), lambda c: next(c)):
        cursor.execute("SELECT A, B FROM TX")
        with pytest.raises(voredede.NotSupportedError) as raised:
            fetch(cursor)
        assert raised.value.args == (0, "Unsupported SQLTYPE[51]")


def test_fetchall_closes_the_lob_objects_of_the_row_before(cursor, table):
    name, rows = filled(cursor, table, 3)
    cursor.execute("SELECT C FROM %s WHERE C IS NOT NULL ORDER BY A" % name)
    lob = cursor.fetchone(uselob=True)[0]
    assert lob.read() == rows[1][2]
    assert cursor.fetchall() == [(rows[2][2],)]
    with pytest.raises(voredede.Error):
        lob.read()


def test_description_is_an_attribute_that_is_also_the_method(cursor, table):
    name, _ = filled(cursor, table, 1)
    assert cursor.description == () and cursor.description() == ()
    cursor.execute("SELECT A, B FROM %s" % name)
    described = cursor.description
    assert isinstance(described, tuple) and type(described).__name__ == "Description"
    assert described() is described
    assert described == (("A", 3, 10, 10, 10, 0, True), ("B", 9, 20, 20, 20, 0, True))
    assert cursor.description() == described and type(cursor.description()) is type(described)
    with pytest.raises(TypeError):
        cursor.description(1)
    # Pickled or copied it is the plain tuple description() returned before
    # it became callable (the subclass is no name of the module to load).
    for copied in (pickle.loads(pickle.dumps(described)), copy.copy(described), copy.deepcopy(described)):
        assert type(copied) is tuple and copied == described


def test_rowcount(cursor, table):
    assert cursor.rowcount == -1
    name, _ = filled(cursor, table, 4)
    assert cursor.rowcount == 4
    cursor.execute("UPDATE %s SET B = 'x' WHERE A < 3" % name)
    assert cursor.rowcount == 3 == cursor.get_rows_affected()
    # A query's count is not known before its rows are read.
    cursor.execute("SELECT * FROM %s" % name)
    assert cursor.rowcount == -1
    cursor.close()
    assert cursor.rowcount == cursor.get_rows_affected()
    with pytest.raises(AttributeError):
        cursor.rowcount = 5


def test_cursor_connection_and_sizes(conn, cursor):
    assert cursor.connection is conn
    assert cursor.setinputsizes((25, None)) is None
    assert cursor.setoutputsize(1000) is None and cursor.setoutputsize(2000, 0) is None
    with pytest.raises(TypeError):
        cursor.setinputsizes()


def test_with_cursor_closes_it(conn, table):
    name = table("A INT")
    with conn.cursor() as cur:
        cur.execute("INSERT INTO %s VALUES (1)" % name)
        cur.execute("SELECT A FROM %s" % name)
        assert cur.has_result_set()
    assert not cur.has_result_set()
    with pytest.raises(KeyError):
        with conn.cursor() as cur:
            cur.execute("SELECT A FROM %s" % name)
            raise KeyError
    assert not cur.has_result_set()


def count(connection, name):
    cur = connection.cursor()
    cur.execute("SELECT COUNT(*) FROM %s" % name)
    return cur.fetchone()[0]


def test_with_connection_commits_or_rolls_back_and_stays_open(connect):
    conn = connect()
    other = connect()
    other.setautocommit(True)
    conn.cursor().execute("CREATE TABLE WITHS (A INT)")
    conn.commit()
    with conn as entered:
        assert entered is conn
        conn.cursor().execute("INSERT INTO WITHS VALUES (1)")
    assert count(other, "WITHS") == 1
    with pytest.raises(KeyError):
        with conn:
            conn.cursor().execute("INSERT INTO WITHS VALUES (2)")
            raise KeyError
    assert count(other, "WITHS") == 1
    assert conn.checkconnection() is True and count(conn, "WITHS") == 1
    # A commit that fails raises from the end of the block.
    with pytest.raises(voredede.InterfaceError):
        with conn:
            conn.close()


def test_a_closed_connection_and_its_cursors_refuse_every_call(conn, table):
    cur = conn.cursor()
    name = table("A INT")
    cur.execute("INSERT INTO %s VALUES (1)" % name)
    cur.execute("SELECT A FROM %s" % name)
    conn.close()
    calls = [
        lambda: conn.cursor(), conn.commit, conn.rollback, lambda: conn.setautocommit(True), conn.getautocommit,
        conn.cancel, lambda: conn.setclientinfo("APPLICATION", "x"), lambda: conn.getproperty("DATABASENAME"),
        conn.close,
        lambda: cur.execute("SELECT 1 FROM DUMMY"), lambda: cur.executemany("INSERT INTO %s VALUES (?)" % name, [(2,)]),
        lambda: cur.executemany(("INSERT INTO %s VALUES (3)" % name,)), lambda: cur.callproc("CALL P()"),
        cur.fetchone, cur.fetchall, cur.fetchmany, cur.nextset, lambda: cur.setfetchsize(5),
        cur.get_resultset_holdability, lambda: cur.set_resultset_holdability(0), cur.parameter_description,
    ]
    for call in calls:
        for _ in range(2):
            with pytest.raises(voredede.InterfaceError) as raised:
                call()
            assert raised.value.args == (0, "Connection is closed.")
    # What only ends what is left, or says that it is closed, still answers.
    assert conn.checkconnection() is False and cur.isconnected() is False
    assert cur.close() is None
    with cur:  # its end closes it
        pass


def test_the_exception_classes_are_attributes_of_a_connection(conn):
    for name in ("Error", "Warning", "InterfaceError", "DatabaseError", "InternalError", "OperationalError",
                 "ProgrammingError", "IntegrityError", "DataError", "NotSupportedError"):
        assert getattr(conn, name) is getattr(voredede, name)
    with pytest.raises(AttributeError):
        conn.Error = None


# (SQL, parameters) → the class raised, its code and its SQL state.
FAILURES = [
    ("INSERT INTO F VALUES (?, ?, ?)", (1, "b", 1), voredede.IntegrityError, 301, "23000"),
    ("INSERT INTO F VALUES (?, ?, ?)", (2, None, 1), voredede.IntegrityError, 287, "23000"),
    ("SELEC 1", None, voredede.ProgrammingError, 257, "42000"),
    ("SELECT * FROM NO_SUCH_TABLE", None, voredede.ProgrammingError, 259, "42S02"),
    ("SELECT NO_SUCH_COLUMN FROM F", None, voredede.ProgrammingError, 260, "42S22"),
    ("CREATE TABLE F (A INT)", None, voredede.ProgrammingError, 288, "42S01"),
    ("INSERT INTO F (A, NO_SUCH_COLUMN) VALUES (5, 1)", None, voredede.ProgrammingError, 260, "42S22"),
    ("CREATE INDEX F ON F (C)", None, voredede.ProgrammingError, 288, "42S01"),
    ("INSERT INTO F VALUES (?, ?, ?)", (3, "x" * 11, 1), voredede.DataError, 414, "22001"),
    ("INSERT INTO F VALUES (?, ?, ?)", (3, "b", 2 ** 40), voredede.DataError, 314, "22003"),
    ("INSERT INTO F VALUES (?, ?, ?)", (3, "b", 2 ** 70), voredede.DataError, 0, None),
    ("CALL NO_SUCH_PROCEDURE(?)", (1,), voredede.ProgrammingError, 328, "HY000"),
    ("SELECT 1 FROM DUMMY", "1", voredede.InterfaceError, 0, None),
]


@pytest.mark.parametrize("sql,params,kind,code,state", FAILURES)
def test_each_failure_raises_its_class_with_code_text_and_state(cursor, sql, params, kind, code, state):
    cursor.execute("CREATE TABLE F (A INT PRIMARY KEY, B VARCHAR(10) NOT NULL, C INT)")
    cursor.execute("INSERT INTO F VALUES (1, 'a', 1)")
    with pytest.raises(kind) as raised:
        cursor.execute(sql, params)
    e = raised.value
    assert type(e) is kind and isinstance(e, voredede.Error)
    assert (e.errorcode, e.sqlstate) == (code, state)
    assert e.args == (code, e.errortext) and e.errortext
    assert (voredede.Error.errorcode, voredede.Error.errortext) == e.args


def test_a_view_or_index_name_in_use_is_refused_as_a_table_name_is(cursor):
    cursor.execute("CREATE TABLE G (A INT)")
    cursor.execute("CREATE VIEW GV AS SELECT A FROM G")
    cursor.execute("CREATE INDEX GI ON G (A)")
    for sql in ("CREATE VIEW GV AS SELECT A FROM G", "CREATE INDEX GI ON G (A)", "CREATE TABLE GV (A INT)"):
        with pytest.raises(voredede.ProgrammingError) as raised:
            cursor.execute(sql)
        assert (raised.value.errorcode, raised.value.sqlstate) == (288, "42S01"), (sql, raised.value.errortext)


def test_a_lost_session_is_an_operational_error(connect):
    conn = connect()
    cur = conn.cursor()
    cur.execute("CREATE TABLE LOST (A INT)")
    connect().cursor().execute("ALTER SYSTEM DISCONNECT SESSION '%s'" % conn.getproperty("CONNECTIONID"))
    with pytest.raises(voredede.OperationalError) as raised:
        cur.execute("INSERT INTO LOST VALUES (1)")
    assert raised.value.errorcode in (-10108, -10807)
    conn.close()
    # Closed by the program, not lost: the cursor says so.
    with pytest.raises(voredede.InterfaceError) as raised:
        cur.execute("SELECT 1 FROM DUMMY")
    assert raised.value.args == (0, "Connection is closed.")


def test_a_failed_logon_and_a_forward_only_scroll(server, cursor):
    with pytest.raises(voredede.OperationalError) as raised:
        voredede.connect("127.0.0.1:%d" % server.ports[0], "", "SYSTEM", "wrong", None)
    assert raised.value.errorcode == 10
    cursor.execute("SELECT 1 FROM DUMMY")
    with pytest.raises(voredede.NotSupportedError) as raised:
        cursor.absolute(1)
    assert raised.value.errorcode == -10503
