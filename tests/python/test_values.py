"""Python values bound as parameters and read back by fetchone, one table
of value, column type and the value expected back."""

import datetime
import decimal

import pytest

import voredede

D = decimal.Decimal
CASES = [
    # (column type, value given, value expected back)
    ("INT", 7, 7),
    ("INT", True, 1),
    ("INT", False, 0),
    ("BIGINT", -2 ** 63, -2 ** 63),
    ("BIGINT", 2 ** 63 - 1, 2 ** 63 - 1),
    ("DOUBLE", 1.5, 1.5),
    ("DOUBLE", -0.1, -0.1),
    ("NVARCHAR(20)", "plain", "plain"),
    ("NVARCHAR(20)", "àéîõü ÀÉ", "àéîõü ÀÉ"),
    ("NVARCHAR(20)", "\U0001F600", "\U0001F600"),
    ("VARCHAR(20)", "ascii", "ascii"),
    ("VARCHAR(20)", "voilà \U0001F600", "voilà \U0001F600"),
    ("VARCHAR(20)", b"from bytes", "from bytes"),
    ("VARBINARY(20)", b"\x00\xff\x10", b"\x00\xff\x10"),
    ("VARBINARY(20)", bytearray(b"\x01\x02"), b"\x01\x02"),
    ("VARBINARY(20)", memoryview(b"\x03\x00\x04"), b"\x03\x00\x04"),
    ("DECIMAL(18,2)", D("12.50"), D("12.5")),
    ("DECIMAL(18,2)", D("-0.01"), D("-0.01")),
    ("INT", D("1.5E+3"), 1500),
    ("INT", None, None),
    ("NVARCHAR(20)", None, None),
    ("VARBINARY(20)", None, None),
    ("DECIMAL(18,2)", None, None),
    ("TIMESTAMP", None, None),
    ("TIMESTAMP", datetime.datetime(2024, 2, 29, 13, 14, 15, 123456),
     datetime.datetime(2024, 2, 29, 13, 14, 15, 123456)),
    ("TIMESTAMP", datetime.datetime(1, 1, 1, 0, 0, 0, 1), datetime.datetime(1, 1, 1, 0, 0, 0, 1)),
]


def case_id(column, given):
    # A memoryview's repr holds its address: the id must be the same in every
    # run, so that a run can name the case again.
    shown = "memoryview(%r)" % given.tobytes() if isinstance(given, memoryview) else repr(given)
    return "%s-%s" % (column, shown)


@pytest.mark.parametrize("column,given,expected", CASES, ids=[case_id(c[0], c[1]) for c in CASES])
def test_value_round_trip(cursor, table, column, given, expected):
    name = table("V %s" % column)
    assert cursor.execute("INSERT INTO %s VALUES (?)" % name, (given,)) is True
    assert cursor.get_rows_affected() == 1
    cursor.execute("SELECT V FROM %s" % name)
    row = cursor.fetchone()
    assert row == (expected,)
    assert type(row[0]) is type(expected)
    assert cursor.fetchone() is None


@pytest.mark.parametrize("value", [2 ** 64, 2 ** 63, -2 ** 63 - 1])
def test_int_beyond_64_bits_is_refused(cursor, table, value):
    name = table("V BIGINT")
    with pytest.raises(voredede.Error) as raised:
        cursor.execute("INSERT INTO %s VALUES (?)" % name, (value,))
    assert raised.value.args == (0, "numeric overflow: %d (parameter 1, row 1)" % value)


@pytest.mark.parametrize("value", [object(), [1], {"a": 1}])
def test_unsupported_value_is_refused(cursor, table, value):
    name = table("A INT, B INT")
    with pytest.raises(voredede.Error) as raised:
        cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, value))
    assert raised.value.args == (0, "Invalid parameter [2]")


def test_supplementary_character_travels_as_cesu8(server, connect, table):
    cur = connect().cursor()
    name = "CESU"
    cur.execute("CREATE TABLE %s (V NVARCHAR(10))" % name)
    cur.execute("INSERT INTO %s VALUES (?)" % name, ("\U0001F600",))
    sent = server.command("lastrequest")
    # A STRING field (type 29) of six bytes: the two surrogate halves.
    assert "1D06EDA0BDEDB880" in sent
