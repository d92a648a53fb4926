"""Whole rows of every column type read by fetchone, one column of each type
per row, each row taking the next edge case of every column: what each value
reads back as, down to its type and a Decimal's exponent. Rows are read in
one go up to a LOB column, so the cases also cover a value that stops such a
read (a long text read again whole) and LOB columns between the others."""

import datetime
import decimal

import pytest

import voredede

D = decimal.Decimal
DT = datetime.datetime
SINGLE_MINUS_TENTH = -0.10000000149011612  # -0.1 rounded to single precision

# (column, its type, [(value given, value expected back), ...]); a column
# with fewer cases than the longest list reads NULL in the rows after its last.
COLUMNS = [
    ("TI", "TINYINT", [(0, 0), (255, 255), (None, None)]),
    ("SI", "SMALLINT", [(-32768, -32768), (32767, 32767), (0, 0)]),
    ("I", "INT", [(0, 0), (-1, -1), (2 ** 31 - 1, 2 ** 31 - 1), (-2 ** 31, -2 ** 31), (None, None)]),
    ("B", "BIGINT", [(2 ** 63 - 1, 2 ** 63 - 1), (-2 ** 63, -2 ** 63), (0, 0), (-1, -1)]),
    # The server describes a BOOLEAN column as TINYINT.
    ("BO", "BOOLEAN", [(True, 1), (False, 0), (None, None)]),
    ("R", "REAL", [(1.5, 1.5), (-0.1, SINGLE_MINUS_TENTH), (0.0, 0.0)]),
    ("DB", "DOUBLE", [(1e308, 1e308), (5e-324, 5e-324), (-0.1, -0.1), (None, None)]),
    # The scale's trailing zeros are dropped: 12.50 reads as 12.5, 100.00 as 100.
    ("D", "DECIMAL(18,2)", [(D("12.50"), D("12.5")), (D("-0.01"), D("-0.01")), (D("0.00"), D("0")),
                            (D("100.00"), D("100")), (D("9999999999999999.99"), D("9999999999999999.99")),
                            (D("-9999999999999999.99"), D("-9999999999999999.99")), (None, None)]),
    # Without a scale: an exponent beyond 64 places is kept as the text has it.
    ("DF", "DECIMAL", [(D("1E+100"), D("1.0E+100")), (D("1E-70"), D("1.00E-70")), (D("1.2500"), D("1.25")),
                       (D("-0"), D("0")), (D("0.00123"), D("0.00123")), (D("123E+2"), D("12300")),
                       (D("9" * 34), D("9" * 34)), (D("1E+64"), D("1.0E+64")), (D("1E-65"), D("1.0E-65"))]),
    ("V", "VARCHAR(20)", [("", ""), ("ascii", "ascii"), ("voilà \U0001F600", "voilà \U0001F600"),
                          ("\u0939\u093f", "\u0939\u093f"), (None, None)]),
    ("NV", "NVARCHAR(20)", [("", ""), ("\U0001F600x", "\U0001F600x"), ("àéîõü", "àéîõü"), (None, None)]),
    ("VB", "VARBINARY(8)", [(b"", b""), (b"\x00\xff\x10", b"\x00\xff\x10"), (None, None)]),
    ("DT", "DATE", [(datetime.date(1, 1, 1), datetime.date(1, 1, 1)),
                    (datetime.date(9999, 12, 31), datetime.date(9999, 12, 31)),
                    (datetime.date(2024, 2, 29), datetime.date(2024, 2, 29)), (None, None)]),
    ("TM", "TIME", [(datetime.time(0, 0, 0), datetime.time(0, 0, 0)),
                    (datetime.time(23, 59, 59), datetime.time(23, 59, 59)), (None, None)]),
    ("TS", "TIMESTAMP", [(DT(1, 1, 1, 0, 0, 0, 1), DT(1, 1, 1, 0, 0, 0, 1)),
                         (DT(9999, 12, 31, 23, 59, 59, 999999), DT(9999, 12, 31, 23, 59, 59, 999999)),
                         (DT(2024, 2, 29, 13, 14, 15, 123456), DT(2024, 2, 29, 13, 14, 15, 123456)),
                         (None, None)]),
    ("SD", "SECONDDATE", [(DT(2024, 2, 29, 13, 14, 15), DT(2024, 2, 29, 13, 14, 15)), (None, None)]),
]
ROWS = max(len(cases) for _, _, cases in COLUMNS)


def case(cases, k):
    return cases[k] if k < len(cases) else (None, None)


def test_every_type_reads_back_in_whole_rows(cursor, table):
    name = table("K INT, " + ", ".join("%s %s" % (c, t) for c, t, _ in COLUMNS))
    sql = "INSERT INTO %s VALUES (%s)" % (name, ", ".join("?" * (len(COLUMNS) + 1)))
    for k in range(ROWS):
        cursor.execute(sql, (k,) + tuple(case(cases, k)[0] for _, _, cases in COLUMNS))
    cursor.execute("SELECT * FROM %s" % name)
    seen = 0
    for row in iter(cursor.fetchone, None):
        k = row[0]
        assert k == seen
        for (column, _, cases), value in zip(COLUMNS, row[1:]):
            expected = case(cases, k)[1]
            assert (column, k, value) == (column, k, expected)
            assert (column, k, type(value)) == (column, k, type(expected))
            if isinstance(expected, D):
                assert (column, k, value.as_tuple()) == (column, k, expected.as_tuple())
        seen += 1
    assert seen == ROWS


# Texts longer than the first read of their column holds, between short
# columns on both sides: each is read again whole, and the columns after it
# still read right.
LONG_CASES = [
    ("VARCHAR(8000)", "\u0939" * 7000),
    ("VARCHAR(8000)", "x" * 8000),
    ("NVARCHAR(8000)", "\U0001F600" * 3000 + "end"),
    ("VARBINARY(20000)", bytes(range(256)) * 70),
]


@pytest.mark.parametrize("column,value", LONG_CASES, ids=[c[0] + "-%d" % len(c[1]) for c in LONG_CASES])
def test_long_value_between_short_columns(cursor, table, column, value):
    name = table("A INT, V %s, B NVARCHAR(5)" % column)
    cursor.execute("INSERT INTO %s VALUES (?, ?, ?)" % name, (1, value, "after"))
    cursor.execute("INSERT INTO %s VALUES (?, ?, ?)" % name, (2, None, "next"))
    cursor.execute("SELECT A, V, B FROM %s" % name)
    assert cursor.fetchone() == (1, value, "after")
    assert cursor.fetchone() == (2, None, "next")
    assert cursor.fetchone() is None


# NCHAR text as the reply's bytes, written out by hand (the test server
# stores a cast hexadecimal literal as it is): what each reads back as, or
# the error it raises. A sequence of one to three bytes in its shortest form
# is one UTF-16 unit, and a high and a low surrogate one character; a byte
# that cannot lead, a sequence of four bytes, one cut short, an overlong
# form, a bad continuation byte or a surrogate half out of place (UTF-16 has
# a unit for it, but it is no character) is the column read's error.
CONVERSION_FAILED = (-10427, "Conversion of parameter/column (2) from data type NVARCHAR to UCS2 (LE) failed")
NATIONAL_BYTES = [
    ("61", "a"),
    ("C3A9", "\u00e9"),
    ("E282AC", "\u20ac"),
    ("EDA0BDEDB880", "\U0001F600"),
    ("6162636465666768C3A96A", "abcdefgh\u00e9j"),
    ("E282AC" + "61" * 17, "\u20ac" + "a" * 17),
    ("EDA0BDEDB880" + "61" * 9 + "C3A9", "\U0001F600" + "a" * 9 + "\u00e9"),
    # An overlong form or a bad continuation byte would read as another
    # character (C0 AF as "/"): refused as the bytes that cannot lead are.
    ("C080", CONVERSION_FAILED),
    ("E08080", CONVERSION_FAILED),
    ("C1BF", CONVERSION_FAILED),
    ("C0AF", CONVERSION_FAILED),
    ("61E09FBF", CONVERSION_FAILED),
    ("E0A080", "\u0800"),
    ("C3A9" * 10 + "C0AF" + "C3A9", CONVERSION_FAILED),
    ("C241", CONVERSION_FAILED),
    ("E282" + "41", CONVERSION_FAILED),
    ("EDA0BDEDB841", CONVERSION_FAILED),
    # Stored as four UTF-8 bytes, the test server sends the pair; a lead
    # without its continuation bytes it sends as it is.
    ("F09F9880", "\U0001F600"),
    ("F09F9841", CONVERSION_FAILED),
    ("C3", CONVERSION_FAILED),
    ("61E4", CONVERSION_FAILED),
    ("6162636465666768" + "80", CONVERSION_FAILED),
    ("FF", CONVERSION_FAILED),
    ("F09F98", CONVERSION_FAILED),
    ("EDA080ED", CONVERSION_FAILED),
    ("61EDA080", CONVERSION_FAILED),
    ("EDA08061", CONVERSION_FAILED),
    ("EDB080", CONVERSION_FAILED),
    ("EDA080EDA080EDB080", CONVERSION_FAILED),
    ("EDA080E282AC", CONVERSION_FAILED),
]


@pytest.mark.parametrize("stored,expected", NATIONAL_BYTES, ids=[c[0][:20] for c in NATIONAL_BYTES])
def test_national_text_from_its_bytes(cursor, table, stored, expected):
    name = table("K INT, N NVARCHAR(20), A INT")
    cursor.execute("INSERT INTO %s VALUES (1, CAST(X'%s' AS TEXT), 2)" % (name, stored))
    cursor.execute("INSERT INTO %s VALUES (3, 'next', 4)" % name)
    cursor.execute("SELECT K, N, A FROM %s ORDER BY K" % name)
    if isinstance(expected, str):
        # Equal strs are of one kind: one made wider than its widest
        # character compares unequal.
        assert cursor.fetchone() == (1, expected, 2)
    else:
        with pytest.raises(voredede.DataError) as raised:
            cursor.fetchone()
        assert raised.value.args == expected
    # Whatever the row, the cursor goes on with the next one.
    assert cursor.fetchone() == (3, "next", 4)
    assert cursor.fetchone() is None


# Text a CLOB or NCLOB column holds that is no CESU-8 (an overlong form, a
# four-byte sequence the test server sends as it is, a character the
# value's end cuts short, half of a surrogate pair alone) is refused as the
# text of other columns is, naming the column, read whole or through a LOB
# object; the cursor goes on. The test server sends the first 1024 bytes of
# a LOB with its row and the rest in chunks the module asks for.
MALFORMED_TEXT = ["C0AF", "6162E080AF", "F0808080", "F09F9841",
                  "61E0", "61E0A0", "C3", "EDA0", "61EDA080", "61EDA08062", "EDB080", "61EDB08062",
                  "61" * 1100 + "E0A0", "61" * 1100 + "EDA080", "61" * 1021 + "EDA08062", "61" * 1024 + "EDB08062"]


@pytest.mark.parametrize("column", ["CLOB", "NCLOB", "NVARCHAR(2000)"])
@pytest.mark.parametrize("stored", MALFORMED_TEXT,
                         ids=["%s-%d" % (c[-12:], len(c) // 2) for c in MALFORMED_TEXT])
@pytest.mark.parametrize("uselob", [False, True])
def test_malformed_text_of_every_column_is_refused(cursor, table, column, stored, uselob):
    name = table("K INT, N %s, A INT" % column)
    cursor.execute("INSERT INTO %s VALUES (1, CAST(X'%s' AS TEXT), 2)" % (name, stored))
    cursor.execute("INSERT INTO %s VALUES (3, 'next', 4)" % name)
    cursor.execute("SELECT K, N, A FROM %s ORDER BY K" % name)
    with pytest.raises(voredede.DataError) as raised:
        row = cursor.fetchone(uselob=uselob)
        if uselob and "LOB" in column:
            row[1].read(5000)
    # The read refuses it, naming the column and its type as it does for
    # every column (not the interpreter's decoder after it).
    assert raised.value.args[0] == -10427
    assert raised.value.args[1].startswith("Conversion of parameter/column (2) from data type %s to "
                                           % column.split("(")[0])
    row = cursor.fetchone(uselob=uselob)
    value = row[1].read(5000) if uselob and "LOB" in column else row[1]
    assert (row[0], value, row[2]) == (3, "next", 4)


# A pair split by the end of the chunk that comes with the row reads whole.
@pytest.mark.parametrize("column", ["CLOB", "NCLOB"])
@pytest.mark.parametrize("uselob", [False, True])
def test_a_pair_split_between_chunks_reads_whole(cursor, table, column, uselob):
    name = table("K INT, N %s" % column)
    cursor.execute("INSERT INTO %s VALUES (1, CAST(X'%s' AS TEXT))" % (name, "61" * 1021 + "EDA0BDEDB88062"))
    cursor.execute("SELECT K, N FROM %s" % name)
    row = cursor.fetchone(uselob=uselob)
    value = row[1].read(2000) if uselob else row[1]
    assert value == "a" * 1021 + "\U0001F600b"


@pytest.mark.parametrize("uselob", [False, True])
def test_lob_columns_between_others(cursor, table, uselob):
    name = table("A INT, C NCLOB, V NVARCHAR(20), B BLOB, D DECIMAL(18,2)")
    cursor.execute("INSERT INTO %s VALUES (?, ?, ?, ?, ?)" % name, (1, "text \U0001F600", "middle", b"\x00\x01", D("1.10")))
    cursor.execute("INSERT INTO %s VALUES (?, ?, ?, ?, ?)" % name, (2, None, None, None, None))
    cursor.execute("SELECT * FROM %s" % name)
    row = cursor.fetchone(uselob=uselob)
    assert (row[0], row[2], row[4]) == (1, "middle", D("1.1"))
    if uselob:
        assert (row[1].read(100), row[3].read(100)) == ("text \U0001F600", b"\x00\x01")
    else:
        assert (row[1], row[3]) == ("text \U0001F600", b"\x00\x01")
    assert cursor.fetchone(uselob=uselob) == (2, None, None, None, None)
    assert cursor.fetchone() is None


_scrolled = [0]


def test_rows_over_several_fetches_and_scrolls(connect):
    # Seven rows a fetch: the rows at hand run out every seventh row.
    cursor = connect(properties={"SCROLLABLERESULT": "1"}).cursor()
    _scrolled[0] += 1
    name = "ROWS_SCROLLED_%d" % _scrolled[0]
    cursor.execute("CREATE TABLE %s (K INT, V NVARCHAR(20))" % name)
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, tuple((k, "v%d" % k) for k in range(1, 101)))
    cursor.execute("SELECT K, V FROM %s" % name, scrollable=True)
    cursor.setfetchsize(7)
    assert [cursor.fetchone() for _ in range(20)] == [(k, "v%d" % k) for k in range(1, 21)]
    assert cursor.absolute(50) is True
    assert cursor.fetchone() == (50, "v50")
    got = list(iter(cursor.fetchone, None))
    assert got == [(k, "v%d" % k) for k in range(51, 101)]


@pytest.mark.parametrize("holdability", [0, 1])
def test_fetchone_after_commit_within_rows_at_hand(conn, cursor, table, holdability):
    # The rows after the first are already at hand: only a cursor closed on
    # commit refuses them, and every fetchone after that refuses too.
    name = table("K INT")
    for k in range(5):
        cursor.execute("INSERT INTO %s VALUES (?)" % name, (k,))
    conn.commit()
    conn.setautocommit(0)
    cursor.set_resultset_holdability(holdability)
    cursor.execute("SELECT K FROM %s ORDER BY K" % name)
    assert cursor.fetchone() == (0,)
    conn.commit()
    if holdability == 0:
        assert [cursor.fetchone() for _ in range(4)] == [(1,), (2,), (3,), (4,)]
        return
    for _ in range(2):
        with pytest.raises(voredede.Error, match=r"Result set is closed \(transaction end\)"):
            cursor.fetchone()
