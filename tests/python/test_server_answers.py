"""What the loopback server answers for a table of column definitions and
values: the type code, precision, scale and nullability cursor.description()
shows, and the value fetched back (or the error a value is refused with)."""

import decimal

import pytest

import voredede

D = decimal.Decimal
LIBRARY_OVERFLOW = -10811

CASES = [
    # (column definition, value given, (type code, precision, scale, null_ok), value fetched or error code)
    ("INT", 7, (3, 10, 0, True), 7),
    ("INT NOT NULL", 7, (3, 10, 0, False), 7),
    ("INT PRIMARY KEY", 7, (3, 10, 0, False), 7),
    ("NVARCHAR(10) NOT NULL", "x", (11, 10, 0, False), "x"),
    # BOOLEAN comes as TINYINT at the client's default data format (6).
    ("BOOLEAN", True, (1, 3, 0, True), 1),
    ("BOOLEAN", False, (1, 3, 0, True), 0),
    ("BOOLEAN", None, (1, 3, 0, True), None),
    ("BOOLEAN", "TRUE", (1, 3, 0, True), 1),
    ("BOOLEAN NOT NULL", 0, (1, 3, 0, False), 0),
    ("DECIMAL(5,2)", D("123.45"), (5, 5, 2, True), D("123.45")),
    ("DECIMAL(5,2)", D("1.005"), (5, 5, 2, True), D("1.01")),
    ("DECIMAL(5,2)", D("-1.005"), (5, 5, 2, True), D("-1.01")),
    ("DECIMAL(5,2)", D("0.004"), (5, 5, 2, True), D("0.00")),
    # A value its column cannot hold exactly is refused by the library,
    # which knows the parameter's precision and scale: too many digits
    # before the point once rounded to the scale, or more significant digits
    # than the 34 the wire carries; never rounded away.
    ("DECIMAL(5,2)", D("123456.5"), None, LIBRARY_OVERFLOW),
    ("DECIMAL(5,2)", D("999.995"), None, LIBRARY_OVERFLOW),
    ("DECIMAL(5,2)", 1000, None, LIBRARY_OVERFLOW),
    ("DECIMAL(5,2)", "1E3", None, LIBRARY_OVERFLOW),
    ("DECIMAL(5,2) NOT NULL", D("1.5"), (5, 5, 2, False), D("1.5")),
    ("DECIMAL(38,0)", D("12345678901234567890123456789012345678"), None, LIBRARY_OVERFLOW),
    ("DECIMAL(38,2)", D("123456789012345678901234567890123456.78"), None, LIBRARY_OVERFLOW),
    ("DECIMAL(38,0)", D("9" * 38), None, LIBRARY_OVERFLOW),
    # An int beyond 64 bits is the module's own refusal, whatever the column.
    ("DECIMAL(38,0)", 10**38 - 1, None, 0),
    ("DECIMAL(38,0)", "9" * 38, None, LIBRARY_OVERFLOW),
    ("DECIMAL(38,0)", D("9" * 35 + "000"), None, LIBRARY_OVERFLOW),
    ("DECIMAL(38,0)", D("9" * 34 + "0000"), (5, 38, 0, True), D("9" * 34 + "0000")),
    ("DECIMAL(38,0)", 2**63 - 1, (5, 38, 0, True), D(2**63 - 1)),
    ("DECIMAL(18,0)", -2**63, None, LIBRARY_OVERFLOW),
    ("DECIMAL(38,0)", "9" * 34 + "0000", (5, 38, 0, True), D("9" * 34 + "0000")),
]


def assert_refused(cursor, insert, given, code):
    """The insert of `given` raises `code` and stores nothing."""
    with pytest.raises(voredede.Error) as refused:
        cursor.execute(insert, (given,))
    assert refused.value.errorcode == code
    cursor.execute("SELECT COUNT(*) FROM %s" % insert.split()[2])
    assert cursor.fetchone() == (0,)


@pytest.mark.parametrize("column,given,described,fetched", CASES,
                         ids=["%s-%r" % (c[0], c[1]) for c in CASES])
def test_column_answers(cursor, table, column, given, described, fetched):
    name = table("K INT, V %s" % column)
    if described is None:
        assert_refused(cursor, "INSERT INTO %s VALUES (1, ?)" % name, given, fetched)
        return
    assert cursor.execute("INSERT INTO %s VALUES (1, ?)" % name, (given,)) is True
    cursor.execute("SELECT V, V + 0 AS E FROM %s" % name)
    value_column, expression = cursor.description()
    assert (value_column[1], value_column[4], value_column[5], value_column[6]) == described
    assert expression[6] is True
    row = cursor.fetchone()
    assert row[0] == fetched
    assert type(row[0]) is type(fetched)


@pytest.mark.parametrize("given", [1000, "1E3", "1000", D("1000.00")])
def test_refused_decimal_names_its_value_alike(cursor, table, given):
    # An integer names its value as a text or a Decimal does, without its
    # trailing zeros among the digits.
    name = table("V DECIMAL(5,2)")
    with pytest.raises(voredede.Error) as refused:
        cursor.execute("INSERT INTO %s VALUES (?)" % name, (given,))
    assert refused.value.errorcode == LIBRARY_OVERFLOW
    assert refused.value.errortext.endswith(", value '0.1E4'")


def own_table(cursor, columns):
    """A fresh table made on this cursor's own connection."""
    _own[0] += 1
    name = "ANSWERS%d" % _own[0]
    cursor.execute("CREATE TABLE %s (%s)" % (name, columns))
    return name


_own = [0]


def test_boolean_at_data_format_7(connect):
    cursor = connect(properties={"DATAFORMATSUPPORT": "7"}).cursor()
    name = own_table(cursor, "K INT, V BOOLEAN")
    for k, given in enumerate([True, False, None], 1):
        cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (k, given))
    cursor.execute("SELECT V FROM %s ORDER BY K" % name)
    assert cursor.description()[0][1] == 28
    assert [cursor.fetchone() for _ in range(3)] == [(True,), (False,), (None,)]


# With a decimal comma a DECIMAL parameter takes "." as well: such a text (a
# Decimal's too) is judged as the comma's, not rounded by the server.
@pytest.mark.parametrize("given,fetched", [
    ("1234567890123456789012345678.9012345678", LIBRARY_OVERFLOW),
    ("1234567890123456789012345678,9012345678", LIBRARY_OVERFLOW),
    (D("1234567890123456789012345678.9012345678"), LIBRARY_OVERFLOW),
    ("9" * 29 + ".5", LIBRARY_OVERFLOW),
    ("1234567890123456789012345678.9", D("1234567890123456789012345678.9")),
    ("1234567890123456789012345678,9", D("1234567890123456789012345678.9")),
])
def test_decimal_comma_judges_a_point_alike(connect, given, fetched):
    cursor = connect(properties={"DECIMALPOINTSEPARATOR": ","}).cursor()
    name = own_table(cursor, "V DECIMAL(38,10)")
    if not isinstance(fetched, D):
        assert_refused(cursor, "INSERT INTO %s VALUES (?)" % name, given, fetched)
        return
    cursor.execute("INSERT INTO %s VALUES (?)" % name, (given,))
    cursor.execute("SELECT V FROM %s" % name)
    assert cursor.fetchone() == (fetched,)


@pytest.mark.parametrize("asked", [True, False])
def test_scrollable_cursor_on_a_direct_statement(connect, asked):
    cursor = connect(properties={"SCROLLABLERESULT": "1"} if asked else None).cursor()
    name = own_table(cursor, "K INT")
    cursor.execute("INSERT INTO %s VALUES (1), (2), (3), (4), (5)" % name)
    sql = "SELECT K FROM %s ORDER BY K" % name
    if not asked:
        with pytest.raises(voredede.Error) as refused:
            cursor.execute(sql, scrollable=True)
        assert refused.value.errorcode == -10808
        return
    cursor.execute(sql, scrollable=True)
    assert cursor.absolute(4) is True
    assert cursor.fetchone() == (4,)
    assert cursor.absolute(2) is True
    assert cursor.fetchone() == (2,)
