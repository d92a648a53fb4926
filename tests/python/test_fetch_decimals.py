"""DECIMAL values and long names as fetchone and the descriptions give them:
a fixed-scale column's value is made from its bytes, a floating one from its
text, and both read as the column's text always has (trailing fraction zeros
dropped, down to the Decimal's exponent). Names come whole."""

import decimal

import pytest

import voredede

D = decimal.Decimal

# (column type, value given, text of the Decimal fetched back: str() shows
# the exponent, so 12300 and 1.23E+4 differ)
CASES = [
    ("DECIMAL(38,2)", "1" * 32 + ".25", "1" * 32 + ".25"),
    ("DECIMAL(38,2)", "-" + "9" * 32 + ".99", "-" + "9" * 32 + ".99"),
    ("DECIMAL(38,2)", "0E+5", "0"),
    ("DECIMAL(38,2)", "0E-30", "0"),
    ("DECIMAL(38,2)", "-0.00", "0"),
    ("DECIMAL(38,2)", "12300", "12300"),
    ("DECIMAL(38,2)", "5E+3", "5000"),
    ("DECIMAL(38,2)", "0.01", "0.01"),
    ("DECIMAL(38,10)", "1" * 24 + ".0123456789", "1" * 24 + ".0123456789"),
    ("DECIMAL(38,10)", "0.0000000001", "1E-10"),
    ("DECIMAL(38,10)", "-0.1000000000", "-0.1"),
    ("DECIMAL(38,10)", "1E+27", "1" + "0" * 27),
    # 36 integer digits, 34 of them significant: the most the wire carries.
    ("DECIMAL(38,2)", "123456789012345678901234567890123400.00", "123456789012345678901234567890123400"),
    ("DECIMAL(34,34)", "0." + "1" * 34, "0." + "1" * 34),
    ("DECIMAL(34,34)", "-0." + "0" * 33 + "1", "-1E-34"),
    ("DECIMAL(18,2)", "12345.67", "12345.67"),
    ("DECIMAL(18,2)", "12345.60", "12345.6"),
    ("DECIMAL(18,2)", "12345.00", "12345"),
    ("DECIMAL(18,2)", "-0.05", "-0.05"),
    ("DECIMAL(18,2)", "99.999", "100"),
    ("DECIMAL(3,2)", "0.123", "0.12"),
    ("DECIMAL(5,-2)", "12300", "12300"),
    ("DECIMAL(38,0)", "1" * 34, "1" * 34),
    ("DECIMAL(38,0)", "-5", "-5"),
    ("DECIMAL(38,0)", "-" + "9" * 19, "-" + "9" * 19),
    ("DECIMAL(18,0)", "9" * 18, "9" * 18),
    # 19 digits fit one word of the Decimal's coefficient, 20 do not.
    ("DECIMAL(38,0)", "9" * 19, "9" * 19),
    ("DECIMAL(38,0)", "1" + "0" * 18, "1" + "0" * 18),
    ("DECIMAL(38,0)", "1" + "0" * 19, "1" + "0" * 19),
    ("DECIMAL(38,2)", "-12345678901234567.89", "-12345678901234567.89"),
    ("DECIMAL(38,2)", "123456789012345678.9", "123456789012345678.9"),
    ("DECIMAL(18,0)", "-" + "9" * 18, "-" + "9" * 18),
    ("DECIMAL(5,0)", "12345", "12345"),
    ("DECIMAL(5,0)", "-0", "0"),
    ("DECIMAL(5,0)", "1E+4", "10000"),
    ("DECIMAL(1,0)", "7", "7"),
    ("DECIMAL(18,2)", "-1E+15", "-1000000000000000"),
    ("DECIMAL", "1E+100", "1.0E+100"),
    ("DECIMAL", "1.2500", "1.25"),
    ("DECIMAL", "0E-10", "0"),
    ("DECIMAL", "-0E+3", "0"),
]


@pytest.mark.parametrize("column,given,fetched", CASES, ids=["%s-%s" % (c[0], c[1]) for c in CASES])
def test_decimal_reads_back_as_its_text(cursor, table, column, given, fetched):
    # A NULL and an INT beside the value: the row's other columns are read
    # in the same go.
    name = table("K INT, N %s, V %s, W INT" % (column, column))
    cursor.execute("INSERT INTO %s VALUES (?, ?, ?, ?)" % name, (1, None, D(given), 7))
    cursor.execute("SELECT K, N, V, W FROM %s" % name)
    row = cursor.fetchone()
    assert row[:2] == (1, None) and row[3] == 7
    assert type(row[2]) is D
    assert str(row[2]) == fetched
    # The same Decimal as the text makes, also to what reads its parts.
    assert row[2].as_tuple() == D(fetched).as_tuple() and hash(row[2]) == hash(D(fetched))
    assert row[2] + 1 == D(fetched) + 1
    assert cursor.fetchone() is None


@pytest.mark.parametrize("given", ["9" * 38, "-" + "9" * 38, "9" * 35 + "000", "9" * 34 + "5000",
                                   "9" * 34 + "4999", "1" + "0" * 36 + ".5"])
@pytest.mark.parametrize("how", ["Decimal", "str", "executemany"])
def test_a_value_the_wire_cannot_carry_is_refused(cursor, table, given, how):
    # 34 digits travel: these would be rounded on their way (to 1E+38, which
    # no read could give back, or to another number). The library, which
    # knows the column's precision, refuses them at the execute.
    name = table("K INT, V DECIMAL(38,0)")
    sql = "INSERT INTO %s VALUES (?, ?)" % name
    with pytest.raises(voredede.Error) as refused:
        if how == "executemany":
            cursor.executemany(sql, [(1, D("5")), (2, D(given))])
        else:
            cursor.execute(sql, (1, D(given) if how == "Decimal" else given))
    assert refused.value.args[0] == -10811 and "Numeric overflow" in refused.value.args[1]
    cursor.execute(sql, (3, D("9" * 34 + "0000")))
    cursor.execute("SELECT V FROM %s WHERE K = 3" % name)
    assert cursor.fetchall() == [(D("9" * 34 + "0000"),)]


def cents(c):
    return "%s%d.%02d" % ("-" if c < 0 else "", abs(c) // 100, abs(c) % 100)


def test_many_rows_of_scaled_decimals(cursor, table):
    name = table("K INT, V DECIMAL(18,2)")
    given = [None if k % 7 == 0 else cents(k * 37 - 5000) for k in range(500)]
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name,
                       tuple((k, None if v is None else D(v)) for k, v in enumerate(given)))
    cursor.execute("SELECT K, V FROM %s ORDER BY K" % name)
    got = []
    while True:
        row = cursor.fetchone()
        if row is None:
            break
        got.append((row[0], None if row[1] is None else str(row[1])))
    assert got == [(k, None if v is None else v.rstrip("0").rstrip(".")) for k, v in enumerate(given)]


def test_names_of_the_longest_width_come_whole(cursor):
    # A name travels with a one-byte length: 255 bytes, here of two-byte
    # characters but the last, fill it.
    label = "é" * 127 + "x"
    table = "TT" + "é" * 126 + "x"
    assert len(label.encode()) == len(table.encode()) == 255
    cursor.execute('CREATE TABLE "%s" ("%s" INT)' % (table, label))
    cursor.execute('SELECT "%s", 1 AS "%s" FROM "%s"' % (label, label, table))
    described = cursor.description()
    assert [d[0] for d in described] == [label, label]
    assert cursor.description_ext()[0] == (table,)


def test_name_longer_than_a_reply_holds_is_whole_or_refused(cursor):
    # A reply carries a name with a one-byte length; the server, asked for a
    # 600-byte label, sends one that cannot carry it. Whatever becomes of
    # that, no shortened name reaches the caller.
    label = "L" * 600
    try:
        cursor.execute('SELECT 1 AS "%s" FROM DUMMY' % label)
        names = [d[0] for d in cursor.description()]
    except voredede.Error:
        return
    assert names == [label]
