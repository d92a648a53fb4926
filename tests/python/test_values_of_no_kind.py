"""Python values of no kind of the parameter table: numpy scalars are their
numbers, other buffers are no bytes, pandas' NaT is NULL, and a Decimal is
no date or time."""

import datetime
import decimal
import warnings

import pytest

import voredede

np = pytest.importorskip("numpy")

D = decimal.Decimal


@pytest.mark.parametrize("column, value, expected", [
    ("NVARCHAR(20)", lambda: np.int64(5), "5"),
    ("NVARCHAR(20)", lambda: np.uint8(65), "65"),
    ("INTEGER", lambda: np.int64(5), 5),
    ("INTEGER", lambda: np.int32(-7), -7),
    ("DECIMAL(10,2)", lambda: np.int16(12), D("12")),
    ("DOUBLE", lambda: np.float32(1.5), 1.5),
    ("DOUBLE", lambda: np.float64(2.5), 2.5),
    ("VARBINARY(8)", lambda: memoryview(b"ab"), b"ab"),
    ("VARBINARY(8)", lambda: bytearray(b"cd"), b"cd"),
])
def test_a_numpy_scalar_is_its_number(cursor, table, column, value, expected):
    name = table("V %s" % column)
    cursor.execute("INSERT INTO %s VALUES (?)" % name, (value(),))
    cursor.execute("SELECT V FROM %s" % name)
    got = cursor.fetchone()[0]
    if isinstance(expected, str):
        got = got.rstrip("0").rstrip(".") if "." in got else got
    assert got == expected


@pytest.mark.parametrize("column", ["INTEGER", "DECIMAL(5,0)", "DOUBLE", "NVARCHAR(8)", "VARCHAR(8)"])
@pytest.mark.parametrize("truth", [True, False])
def test_a_numpy_bool_is_its_truth_value(cursor, table, column, truth):
    # numpy's bool_.__index__ is deprecated: read through it, every bind
    # warned, and failed where warnings are errors.
    name = table("K INTEGER, V %s" % column)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        cursor.execute("INSERT INTO %s VALUES (1, ?)" % name, (np.bool_(truth),))
        cursor.executemany("INSERT INTO %s VALUES (2, ?)" % name, [(np.bool_(truth),), (np.bool_(not truth),)])
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, [(3, truth), (4, not truth)])
    cursor.execute("SELECT K, V FROM %s ORDER BY K" % name)
    rows = cursor.fetchall()
    as_bool = {k: v for k, v in rows if k >= 3}
    assert [v for k, v in rows if k == 1] == [as_bool[3]]
    assert sorted(v for k, v in rows if k == 2) == sorted([as_bool[3], as_bool[4]])


@pytest.mark.parametrize("value", [
    lambda: np.array([1, 2]),
    # Arrays of no dimension too: np.array(5) has an __index__, but is an
    # array all the same, no numpy scalar.
    lambda: np.array(5),
    lambda: np.array(2.5),
    lambda: np.array(True),
    lambda: np.datetime64("2020-01-01"),
    lambda: np.complex64(1),
    lambda: memoryview(np.array([1, 2], dtype=np.int32)),
])
@pytest.mark.parametrize("column", ["NVARCHAR(20)", "INTEGER", "VARBINARY(8)"])
def test_other_buffers_are_refused_naming_the_parameter(cursor, table, column, value):
    name = table("K INTEGER, V %s" % column)
    with pytest.raises(voredede.Error) as refused:
        cursor.execute("INSERT INTO %s VALUES (1, ?)" % name, (value(),))
    assert refused.value.args == (0, "Invalid parameter [1]")
    cursor.execute("SELECT COUNT(*) FROM %s" % name)
    assert cursor.fetchone()[0] == 0


def test_an_integer_beyond_64_bits_is_an_overflow(cursor, table):
    name = table("V DECIMAL(30,0)")
    with pytest.raises(voredede.DataError) as refused:
        cursor.execute("INSERT INTO %s VALUES (?)" % name, (np.uint64(2 ** 64 - 1),))
    assert "numeric overflow" in refused.value.args[1]


def test_nat_is_null(cursor, table):
    pd = pytest.importorskip("pandas")
    name = table("V TIMESTAMP")
    cursor.execute("INSERT INTO %s VALUES (?)" % name, (pd.NaT,))
    cursor.execute("SELECT V FROM %s" % name)
    assert cursor.fetchone() == (None,)


TIMESTAMP_TEXT = "2024-01-02 03:04:05.123456789"


@pytest.mark.parametrize("column, how", [
    ("TIMESTAMP", "execute"), ("TIMESTAMP", "executemany"), ("SECONDDATE", "execute"),
    ("NVARCHAR(40)", "execute"), ("NVARCHAR(40)", "executemany"), ("VARCHAR(40)", "execute"),
])
def test_a_pandas_timestamp_keeps_its_nanoseconds_as_its_text_does(cursor, table, column, how):
    # A pd.Timestamp is a datetime that holds nanoseconds: stored as the
    # same instant given as text is, to the column's resolution, never cut
    # to the microsecond.
    pd = pytest.importorskip("pandas", reason="pandas is missing (./dev installs Debian's python3-pandas)")
    name = table("K INTEGER, V %s" % column)
    given = pd.Timestamp(TIMESTAMP_TEXT)
    assert given.nanosecond == 789
    sql = "INSERT INTO %s VALUES (?, ?)" % name
    cursor.execute(sql, (1, TIMESTAMP_TEXT))
    if how == "execute":
        cursor.execute(sql, (2, given))
    else:
        cursor.executemany(sql, [(2, given), (3, given)])
    cursor.execute("SELECT K FROM %s WHERE V = (SELECT V FROM %s WHERE K = 1) ORDER BY K" % (name, name))
    assert [k for (k,) in cursor.fetchall()] == ([1, 2] if how == "execute" else [1, 2, 3])
    if "CHAR" in column:
        cursor.execute("SELECT V FROM %s WHERE K = 2" % name)
        assert cursor.fetchone() == (TIMESTAMP_TEXT,)


@pytest.mark.parametrize("column, code", [("DATE", -10411), ("TIME", -10412), ("TIMESTAMP", -10413)])
@pytest.mark.parametrize("value", [D(5), D("12"), D("1E+1"), D("0"), D("12.7")])
@pytest.mark.parametrize("dataformat", ["4", "6", "7"])
def test_a_decimal_is_no_date_or_time(connect, column, code, value, dataformat):
    cursor = connect(properties={"DATAFORMATSUPPORT": dataformat}).cursor()
    cursor.execute("CREATE TABLE DT%s (V %s)" % (dataformat, column))
    with pytest.raises(voredede.DataError) as refused:
        cursor.execute("INSERT INTO DT%s VALUES (?)" % dataformat, (value,))
    assert refused.value.args[0] == code
    cursor.execute("SELECT COUNT(*) FROM DT%s" % dataformat)
    assert cursor.fetchone()[0] == 0


def test_pandas_reads_with_numpy_parameters(conn, cursor, table):
    pd = pytest.importorskip("pandas")
    name = table("K INTEGER, V NVARCHAR(8)")
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, [(1, "one"), (2, "two")])
    frame = pd.read_sql_query("SELECT V FROM %s WHERE K = ?" % name, conn, params=[np.int64(1)])
    assert list(frame["V"]) == ["one"]
