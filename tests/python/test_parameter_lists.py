"""Parameters as PEP 249 tools pass them: any sequence of values binds as the
tuple does, executemany's rows come from any iterable, and a batch may mix
ints with Decimals or with floats. What a tuple did before is unchanged."""

import collections
import collections.abc
import decimal
from decimal import Decimal

import pytest

import voredede
from queries import rows_of

NAMED = "Parameters are positional, one per ? marker: give a sequence (tuple or list), not a dictionary"
MIXED = "Parameter [1] has values of different types in one batch"
Pair = collections.namedtuple("Pair", "a b")


class Listed(collections.abc.Sequence):
    """A sequence of the caller's own, neither tuple nor list."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, k):
        return self.items[k]


class Keyed:
    """A mapping that is no dict, told by its keys as pandas tells one."""

    def __init__(self, **values):
        self.values = values

    def keys(self):
        return self.values.keys()

    def __getitem__(self, k):
        return self.values[k]

    def __len__(self):
        return len(self.values)


@pytest.mark.parametrize("parameters", [
    (7, "seven"), [7, "seven"], Listed(7, "seven"), Pair(7, "seven"),
], ids=["tuple", "list", "own-sequence", "namedtuple"])
def test_execute_takes_any_sequence(cursor, table, parameters):
    name = table("A INT, B NVARCHAR(10)")
    assert cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, parameters) is True
    assert cursor.get_rows_affected() == 1
    cursor.execute("SELECT B FROM %s WHERE A = ?" % name, [7])
    assert cursor.fetchall() == [("seven",)]


def test_range_and_keyword_parameters(cursor, table):
    name = table("A INT, B INT")
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, range(3, 5))
    cursor.execute(operation="SELECT A, B FROM %s WHERE A = ?" % name, parameters=[3])
    assert cursor.fetchone() == (3, 4)


def test_callproc_and_iscall_take_lists(cursor):
    assert cursor.callproc("CALL INOUT_INTEGER(?, ?)", [41, None]) == (42, 0)
    assert cursor.execute("CALL INOUT_INTEGER(?, ?)", [41, None], iscall=True) == (42, 0)


def rows_from(cursor, sql):
    cursor.execute(sql)
    for row in cursor:
        yield list(row)


@pytest.mark.parametrize("make_rows", [
    lambda: ((1, "a"), (2, "b")),
    lambda: [(1, "a"), (2, "b")],
    lambda: [[1, "a"], [2, "b"]],
    lambda: ([1, "a"], (2, "b")),
    lambda: (row for row in [(1, "a"), [2, "b"]]),
    lambda: iter([Listed(1, "a"), Pair(2, "b")]),
    lambda: collections.deque([(1, "a"), (2, "b")]),
], ids=["tuple-of-tuples", "list-of-tuples", "list-of-lists", "mixed-rows", "generator", "iterator", "deque"])
def test_executemany_takes_rows_from_any_iterable(cursor, table, make_rows):
    name = table("A INT, B NVARCHAR(10)")
    assert cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, make_rows()) == (True, True)
    assert cursor.rowcount == 2
    assert rows_of(cursor, "SELECT A, B FROM %s ORDER BY A" % name) == [(1, "a"), (2, "b")]


def test_rows_generated_from_another_cursor_of_the_same_connection(conn, cursor, table):
    # The rows are taken before the call holds the connection: the generator
    # reads the source while the target cursor waits.
    source = table("A INT, B NVARCHAR(10)")
    target = table("A INT, B NVARCHAR(10)")
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % source, [(k, "r%d" % k) for k in range(5)])
    reader = conn.cursor()
    assert cursor.executemany("INSERT INTO %s VALUES (?, ?)" % target,
                              rows_from(reader, "SELECT A, B FROM %s ORDER BY A" % source)) == (True,) * 5
    assert rows_of(cursor, "SELECT A, B FROM %s ORDER BY A" % target) == [(k, "r%d" % k) for k in range(5)]


def test_empty_list_of_rows_runs_nothing(cursor, table):
    name = table("A INT")
    assert cursor.executemany("INSERT INTO %s VALUES (?)" % name, []) == ()
    assert cursor.executemany("INSERT INTO %s VALUES (?)" % name, (r for r in ())) == ()
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(0,)]


def failing_rows():
    yield (1,)
    raise KeyError("from the rows")


@pytest.mark.parametrize("call,error,text", [
    # Mappings: the markers are positional.
    (lambda c, t: c.execute("SELECT A FROM %s WHERE A = ?" % t, {"a": 1}), voredede.Error, NAMED),
    (lambda c, t: c.execute("SELECT A FROM %s WHERE A = ?" % t, Keyed(a=1)), voredede.Error, NAMED),
    (lambda c, t: c.executemany("INSERT INTO %s VALUES (?)" % t, {"a": 1}), voredede.Error, NAMED),
    (lambda c, t: c.executemany("INSERT INTO %s VALUES (?)" % t, [{"a": 1}]), voredede.Error, NAMED),
    (lambda c, t: c.executemany("INSERT INTO %s VALUES (?)" % t, ({"a": 1}, {"a": 2})), voredede.Error, NAMED),
    (lambda c, t: c.callproc("CALL INOUT_INTEGER(?, ?)", {"a": 1}), voredede.Error, NAMED),
    # Texts and bytes are no lists of parameters, as before.
    (lambda c, t: c.execute("SELECT A FROM %s WHERE A = ?" % t, "1"), voredede.Error,
     "'parameters' argument should be a tuple or a dictionary"),
    (lambda c, t: c.execute("SELECT A FROM %s WHERE A = ?" % t, b"1"), voredede.Error,
     "'parameters' argument should be a tuple or a dictionary"),
    (lambda c, t: c.execute("SELECT A FROM %s WHERE A = ?" % t, bytearray(b"1")), voredede.Error,
     "'parameters' argument should be a tuple or a dictionary"),
    (lambda c, t: c.execute("SELECT A FROM %s WHERE A = ?" % t, 1), voredede.Error,
     "'parameters' argument should be a tuple or a dictionary"),
    # A generator is rows for executemany, not the values of one execute.
    (lambda c, t: c.execute("SELECT A FROM %s WHERE A = ?" % t, (v for v in [1])), voredede.Error,
     "'parameters' argument should be a tuple or a dictionary"),
    (lambda c, t: c.executemany("INSERT INTO %s VALUES (?)" % t, "12"), voredede.Error,
     "Second argument should be a tuple or a dictionary"),
    (lambda c, t: c.executemany("INSERT INTO %s VALUES (?)" % t, b"12"), voredede.Error,
     "Second argument should be a tuple or a dictionary"),
    (lambda c, t: c.executemany("INSERT INTO %s VALUES (?)" % t, 12), voredede.Error,
     "Second argument should be a tuple or a dictionary"),
    (lambda c, t: c.executemany("INSERT INTO %s VALUES (?)" % t, ["12"]), voredede.Error, "Parameter[1] is required"),
    (lambda c, t: c.callproc("CALL INOUT_INTEGER(?, ?)", "12"), voredede.Error,
     "Second argument should be a tuple or a dictionary"),
    # The first argument is looked at before the rows are taken.
    (lambda c, t: c.executemany(5, failing_rows()), voredede.Error, "First argument must be a string."),
    # An error of the rows' own code is the caller's.
    (lambda c, t: c.executemany("INSERT INTO %s VALUES (?)" % t, failing_rows()), KeyError, "'from the rows'"),
], ids=["execute-dict", "execute-keyed", "executemany-dict", "dict-row", "dict-row-in-tuple", "callproc-dict",
        "str", "bytes", "bytearray", "int", "generator", "rows-str", "rows-bytes", "rows-int", "str-row",
        "callproc-str", "first-argument", "failing-generator"])
def test_what_is_refused(cursor, table, call, error, text):
    name = table("A INT")
    with pytest.raises(error) as raised:
        call(cursor, name)
    if error is voredede.Error:
        assert raised.value.args == (0, text)
    else:
        assert str(raised.value) == text
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(0,)]


# Batches that mix numbers. With a CLOB column the rows are bound all at once;
# without one they go in slices, looked at all before the first goes.
@pytest.mark.parametrize("lob", [False, True], ids=["slices", "at-once"])
@pytest.mark.parametrize("column,values,expected", [
    ("DECIMAL(30,2)", [1, Decimal("2.25"), None, 3], [Decimal(1), Decimal("2.25"), None, Decimal(3)]),
    ("DECIMAL(30,2)", [Decimal("2.25"), 1, True], [Decimal("2.25"), Decimal(1), Decimal(1)]),
    ("DECIMAL(30,0)", [2 ** 63 - 1, Decimal(5)], [Decimal(2 ** 63 - 1), Decimal(5)]),
    ("DOUBLE", [1, 2.5, None, -3], [1.0, 2.5, None, -3.0]),
    ("DOUBLE", [0.5, 2 ** 53, -2 ** 63], [0.5, float(2 ** 53), float(-2 ** 63)]),
    ("NVARCHAR(20)", [1, Decimal("2.50")], ["1", "2.50"]),
], ids=["int-decimal", "decimal-int", "big-int-decimal", "int-float", "float-exact-ints", "text-column"])
def test_ints_among_other_numbers_bind_as_those(cursor, table, lob, column, values, expected):
    name = table("K INT, A %s, L CLOB" % column)
    rows = [(k, v, "x" if lob else None) for k, v in enumerate(values)]
    assert cursor.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name, rows) == (True,) * len(rows)
    got = rows_of(cursor, "SELECT A FROM %s ORDER BY K" % name)
    assert got == [(e,) for e in expected]
    assert [type(g[0]) for g in got] == [type(e) for e in expected]


@pytest.mark.parametrize("lob", [False, True], ids=["slices", "at-once"])
@pytest.mark.parametrize("values,text", [
    ([0.5, 2 ** 53 + 1], MIXED + ": the int 9007199254740993 of row 2 is not exactly a float"),
    ([2 ** 53 + 1, 7, 0.5], MIXED + ": the int 9007199254740993 of row 1 is not exactly a float"),
    ([2 ** 63 - 1, 0.5], MIXED + ": the int 9223372036854775807 of row 1 is not exactly a float"),
    ([1, "2"], MIXED),
    ([Decimal(1), 2.5], MIXED),
    ([1, Decimal(1), 2.5], MIXED),
    ([1, 2.5, Decimal(1)], MIXED),
    ([Decimal(1), b"2", 3], MIXED),
    ([1, Decimal(1), b"2"], MIXED),
    ([2 ** 64, Decimal(1)], "numeric overflow: %d (parameter 1, row 1)" % 2 ** 64),
], ids=["inexact-late", "inexact-early", "largest-int", "int-str", "decimal-float", "three-numbers",
        "three-numbers-float-first", "decimal-bytes-int", "int-decimal-bytes", "beyond-64-bits"])
def test_other_mixes_are_refused_before_anything_is_sent(cursor, table, lob, values, text):
    name = table("A DECIMAL(30,2), L CLOB")
    rows = [(v, "x" if lob else None) for v in values]
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, rows)
    assert raised.value.args == (0, text)
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(0,)]


def test_a_mix_far_into_many_rows_widens_every_row(cursor, table):
    # The Decimal comes long after the first request's rows were bound as
    # integers; every row still goes exactly.
    name = table("K INT, A DECIMAL(30,2)")
    rows = [(k, k) for k in range(5000)]
    rows[4321] = (4321, Decimal("0.25"))
    assert cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, rows) == (True,) * 5000
    assert rows_of(cursor, "SELECT COUNT(*), SUM(A) FROM %s" % name) == [
        (5000, Decimal(sum(range(5000)) - 4321) + Decimal("0.25"))]
    rows[4999] = (4999, 0.5)
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, rows)
    assert raised.value.args == (0, "Parameter [2] has values of different types in one batch")
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(5000,)]


def test_a_float_far_into_many_rows_checks_every_int(cursor, table):
    name = table("K INT, A DOUBLE")
    rows = [(k, k) for k in range(5000)]
    rows[3000] = (3000, 2 ** 60 + 1)
    rows[4000] = (4000, 0.5)
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, rows)
    assert raised.value.args == (0, "Parameter [2] has values of different types in one batch: the int %d of "
                                    "row 3001 is not exactly a float" % (2 ** 60 + 1))
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(0,)]
    rows[3000] = (3000, 2 ** 60)
    assert cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, rows) == (True,) * 5000
    assert rows_of(cursor, "SELECT A FROM %s WHERE K IN (2, 3000, 4000) ORDER BY K" % name) == [
        (2.0,), (float(2 ** 60),), (0.5,)]


def test_a_mixed_batch_leaves_the_next_call_as_it_was(cursor, table):
    # The next call of the same text binds its ints as ints again.
    name = table("A DECIMAL(30,2)")
    sql = "INSERT INTO %s VALUES (?)" % name
    cursor.executemany(sql, [(1,), (Decimal("0.5"),)])
    cursor.executemany(sql, [(2,), (3,)])
    cursor.execute(sql, (4,))
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany(sql, [(5,), ("6",)])
    assert raised.value.args == (0, MIXED)
    assert rows_of(cursor, "SELECT A FROM %s ORDER BY A" % name) == [
        (Decimal("0.5"),), (Decimal(1),), (Decimal(2),), (Decimal(3),), (Decimal(4),)]


def test_decimal_context_does_not_change_the_ints(cursor, table):
    # An int goes as its own digits, whatever the Decimal context would round.
    name = table("A DECIMAL(38,0)")
    with decimal.localcontext() as context:
        context.prec = 3
        cursor.executemany("INSERT INTO %s VALUES (?)" % name, [(123456789,), (Decimal(1),)])
    assert rows_of(cursor, "SELECT A FROM %s ORDER BY A" % name) == [(Decimal(1),), (Decimal(123456789),)]
