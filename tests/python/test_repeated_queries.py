"""One cursor running query after query: each result set's rows are read by
the columns it has, whether the one before had the same columns (its way of
reading rows is taken over) or columns that differ only in length, scale or
type (a new way is made)."""

import decimal

import voredede
from queries import rows_of

D = decimal.Decimal

# (columns, rows inserted, rows fetched), run in this order on one cursor;
# neighbours share the column count and differ in one column's shape.
STEPS = [
    ("A INT, B VARCHAR(2)", [(1, "ab")], [(1, "ab")]),
    ("A INT, B VARCHAR(2)", [(2, "cd")], [(2, "cd")]),
    ("A INT, B VARCHAR(40)", [(3, "x" * 40)], [(3, "x" * 40)]),
    ("A INT, B NVARCHAR(40)", [(4, "\u00e9" * 40)], [(4, "\u00e9" * 40)]),
    ("A INT, B DECIMAL(18,2)", [(5, D("1.25"))], [(5, D("1.25"))]),
    ("A INT, B DECIMAL(18,4)", [(6, D("1.2345"))], [(6, D("1.2345"))]),
    ("A INT, B DECIMAL(18,4)", [(7, None)], [(7, None)]),
    ("A INT, B DOUBLE", [(8, 0.5)], [(8, 0.5)]),
    ("A DOUBLE, B DOUBLE", [(0.25, 0.75)], [(0.25, 0.75)]),
    ("A BIGINT, B DOUBLE", [(2 ** 40, 1.5)], [(2 ** 40, 1.5)]),
]


def test_each_result_set_reads_by_its_own_columns(cursor, table):
    names = []
    for columns, rows, _ in STEPS:
        name = table(columns)
        for row in rows:
            cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, row)
        names.append(name)
    for _ in range(2):  # the second round starts from the last step's columns
        for name, (columns, _, fetched) in zip(names, STEPS):
            got = rows_of(cursor, "SELECT A, B FROM %s" % name)
            assert got == fetched, columns
            assert [type(v) for v in got[0]] == [type(v) for v in fetched[0]], columns


def test_each_prepared_text_binds_by_its_own_parameters(cursor, table):
    """Texts whose parameters differ in count and type take turns on one
    cursor, some repeated at once and a batch of rows among them: each call
    binds its values as its own text's parameters are described."""
    name = table("A INT, B VARCHAR(10), C DOUBLE")
    insert = "INSERT INTO %s VALUES (?, ?, ?)" % name
    steps = [
        (insert, (1, "d\u00e9j\u00e0", 0.5), None),
        ("SELECT A FROM %s WHERE A = ?" % name, (1,), [(1,)]),
        (insert, ((2, "\u00fc", 1.5), (3, "x", 2.5)), None),
        ("SELECT A FROM %s WHERE B = ? AND C = ?" % name, ("d\u00e9j\u00e0", 0.5), [(1,)]),
        ("SELECT A FROM %s WHERE B = ? AND C = ?" % name, ("\u00fc", 1.5), [(2,)]),
        ("SELECT A FROM %s WHERE B = ? AND C = ?" % name, ("x", 2.5), [(3,)]),
        ("SELECT B FROM %s WHERE C = ?" % name, (2.5,), [("x",)]),
        ("SELECT A FROM %s WHERE A = ?" % name, (2,), [(2,)]),
    ]
    for text, parameters, rows in steps:
        if isinstance(parameters[0], tuple):
            cursor.executemany(text, parameters)
        else:
            cursor.execute(text, parameters)
        if rows is not None:
            assert cursor.fetchall() == rows, (text, parameters)


def test_execute_takes_its_arguments_by_position_and_by_name(cursor):
    assert cursor.execute("SELECT 1 FROM DUMMY") is True
    assert cursor.fetchone() == (1,)
    assert cursor.execute(b"SELECT 2 FROM DUMMY", None) is True
    assert cursor.fetchone() == (2,)
    assert cursor.execute(operation="SELECT 3 FROM DUMMY") is True
    assert cursor.fetchone(uselob=False) == (3,)
    assert cursor.execute("SELECT 4 FROM DUMMY", None, 0, scrollable=0) is True
    assert cursor.fetchone(False) == (4,)


def test_execute_refuses_arguments_as_the_parser_does(cursor):
    cases = [
        ((), {}, TypeError, "missing required argument 'operation'"),
        (("SELECT 1 FROM DUMMY", None, 0, 0, 0), {}, TypeError, "at most 4 arguments"),
        (("SELECT 1 FROM DUMMY",), {"bogus": 1}, TypeError, "'bogus' is an invalid keyword argument"),
        (("SELECT 1 FROM DUMMY",), {"operation": "x"}, TypeError, "argument for execute() given by name"),
        (("SELECT 1 FROM DUMMY", None, 256), {}, OverflowError, "unsigned byte integer is greater than maximum"),
        ((None,), {}, voredede.Error, "operation[,parameters][,iscall] is necessary"),
        ((5,), {}, voredede.Error, "'operation' argument must be a string."),
        (("SELECT 1 FROM DUMMY", 5), {}, voredede.Error, "'parameters' argument should be a tuple"),
    ]
    for args, kwargs, error, text in cases:
        try:
            cursor.execute(*args, **kwargs)
        except error as e:
            assert text in str(e), (args, kwargs, str(e))
        else:
            raise AssertionError("no error for %r %r" % (args, kwargs))
    cursor.execute("SELECT 1 FROM DUMMY")
    for args, kwargs, error in [((1, 2), {}, TypeError), ((), {"bogus": 1}, TypeError), ((-1,), {}, OverflowError)]:
        try:
            cursor.fetchone(*args, **kwargs)
        except error:
            pass
        else:
            raise AssertionError("no error for fetchone %r %r" % (args, kwargs))
    # A refused argument loses no row.
    assert cursor.fetchone() == (1,)


def test_a_text_that_is_refused_still_forgets_the_result_set_before(cursor):
    cursor.execute("SELECT 1 FROM DUMMY")
    assert cursor.has_result_set()
    try:
        cursor.execute("SELECT 1 FROM DUMMY\x00")
    except voredede.Error as e:
        assert "null character" in str(e)
    else:
        raise AssertionError("a text with a null character ran")
    assert not cursor.has_result_set()
    assert cursor.fetchone() is None


# Pairs of queries run one after the other on one cursor, the second after
# the first's result set was left closed, partly read or unread: the
# second's description and values are its own, whatever the first had.
SHAPE_CHANGES = [
    ("SELECT 1 AS X FROM DUMMY", "SELECT 1 AS Y FROM DUMMY", "Y", (1,)),
    ("SELECT A FROM {ints}", "SELECT A FROM {texts}", "A", ("t",)),
    ("SELECT A FROM {texts}", "SELECT A FROM {ints}", "A", (7,)),
    ("SELECT A FROM {ints}", "SELECT A AS B FROM {ints}", "B", (7,)),
    ("SELECT A FROM {ints}", "SELECT A, A FROM {ints}", "A", (7, 7)),
]


def test_a_repeated_shape_is_read_by_the_columns_of_each_reply(cursor, table):
    ints = table("A INT")
    texts = table("A VARCHAR(5)")
    cursor.execute("INSERT INTO %s VALUES (?)" % ints, (7,))
    cursor.execute("INSERT INTO %s VALUES (?)" % texts, ("t",))
    for first, second, name, row in SHAPE_CHANGES:
        first, second = first.format(ints=ints, texts=texts), second.format(ints=ints, texts=texts)
        for leave in ("read", "unread"):
            # The same query twice first: its columns are made, then kept.
            for _ in range(2):
                cursor.execute(first)
                if leave == "read":
                    assert cursor.fetchone() is not None
                    assert cursor.fetchone() is None
            cursor.execute(second)
            assert cursor.description()[0][0] == name, (first, second, leave)
            assert len(cursor.description()) == len(row), (first, second, leave)
            got = cursor.fetchone()
            assert got == row, (first, second, leave)
            assert [type(v) for v in got] == [type(v) for v in row], (first, second, leave)
            # And back: the first's own columns again.
            cursor.execute(first)
            assert len(cursor.description()) == len(first.split(",")), (first, second, leave)
            assert cursor.fetchone() is not None


def test_a_wide_row_is_read_by_the_scales_of_each_reply(cursor, table):
    # More columns than a plan compares on the stack; the two tables differ
    # in the last column's scale only.
    count = 40
    names = []
    for last in (2, 4):
        columns = ", ".join("C%d DECIMAL(18,%d)" % (i, 2 if i < count - 1 else last) for i in range(count))
        name = table(columns)
        cursor.execute("INSERT INTO %s VALUES (%s)" % (name, ", ".join("?" * count)),
                       tuple(D("%d.25" % i) for i in range(count - 1)) + (D("1.2345") if last == 4 else D("1.25"),))
        names.append(name)
    for _ in range(2):
        for name, lastvalue in zip(names, (D("1.25"), D("1.2345"))):
            cursor.execute("SELECT * FROM %s" % name)
            row = cursor.fetchone()
            assert row == tuple(D("%d.25" % i) for i in range(count - 1)) + (lastvalue,), name


# Texts run one after the other on one cursor: a text given again right
# after itself, after the same text as bytes, and neighbours of one length
# in bytes that differ in a single byte each run as they are given.
TEXT_STEPS = [
    ("SELECT 1 FROM DUMMY", (1,)),
    ("SELECT 1 FROM DUMMY", (1,)),
    ("SELECT 2 FROM DUMMY", (2,)),
    ("SELECT '\u00e9' FROM DUMMY", ("\u00e9",)),
    ("SELECT '\u00e8' FROM DUMMY", ("\u00e8",)),
    ("SELECT '\u00e8' FROM DUMMY", ("\u00e8",)),
    (b"SELECT 3 FROM DUMMY", (3,)),
    ("SELECT 3 FROM DUMMY", (3,)),
    ("SELECT 4 FROM DUMMY", (4,)),
    ("SELECT 44 FROM DUMMY", (44,)),
    ("SELECT 4 FROM DUMMY", (4,)),
]


def test_each_text_runs_as_given_whatever_ran_before(cursor):
    for text, row in TEXT_STEPS:
        assert cursor.execute(text) is True
        assert cursor.fetchone() == row, text


def test_a_prepared_query_describes_the_columns_its_table_has_now(connect):
    """The cursor runs its prepared text again after the table changed, by its
    own connection or by another: description and rows follow the table."""
    conn = connect()
    conn.setautocommit(True)
    cur = conn.cursor()
    name = "DESCRIBED_NOW"
    cur.execute("CREATE TABLE %s (A INT)" % name)
    cur.execute("INSERT INTO %s VALUES (1)" % name)
    other = connect()
    other.setautocommit(True)
    query = "SELECT * FROM %s WHERE A = ?" % name
    cur.execute(query, (1,))
    assert [column[0] for column in cur.description] == ["A"]
    assert cur.fetchall() == [(1,)]
    for changer, change, names, row in [
            (other, "ADD COLUMN B VARCHAR(5)", ["A", "B"], (1, None)),
            (conn, "ADD COLUMN C INT", ["A", "B", "C"], (1, None, None)),
            (other, "RENAME COLUMN B TO Z", ["A", "Z", "C"], (1, None, None)),
            (other, "RENAME COLUMN Z TO B", ["A", "B", "C"], (1, None, None))]:
        changer.cursor().execute("ALTER TABLE %s %s" % (name, change))
        cur.execute(query, (1,))
        assert [column[0] for column in cur.description] == names, change
        assert cur.fetchall() == [row], change
