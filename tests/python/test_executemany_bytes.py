"""The fields executemany writes for str and Decimal values, against bytes
written out by hand: text of one, two and three bytes a character and
beyond the BMP into CESU-8, ASCII runs longer than a machine word beside
them, and Decimals as their engineering text."""

import decimal

import pytest

import voredede

D = decimal.Decimal

# (value, its field: type code STRING (1D), one-byte length, the bytes)
TEXTS = [
    ("row number 12 of the benchmark!", "1D1F" + b"row number 12 of the benchmark!".hex()),
    ("x" * 40, "1D28" + "78" * 40),
    ("", "1D00"),
    ("na\u00efve caf\u00e9", "1D0C" + "6E61C3AF766520636166C3A9"),
    ("\u20ac 3-byte \u20a9", "1D0E" + "E282AC20332D6279746520E282A9"),
    ("beyond \U0001F600 BMP", "1D11" + "6265796F6E6420" + "EDA0BDEDB880" + "20424D50"),
    ("\U00010000\U0010FFFF", "1D0C" + "EDA080EDB080" + "EDAFBFEDBFBF"),
    ("\ud7ff\ue000\uffff", "1D09" + "ED9FBF" + "EE8080" + "EFBFBF"),
    ("12345678\u00e9", "1D0A" + "3132333435363738" + "C3A9"),
]

# (value, its field: STRING, length, the engineering text in ASCII)
DECIMALS = [
    (D("12345.67"), "1D08" + "31323334352E3637"),
    (D("-0.01"), "1D05" + "2D302E3031"),
    (D("0"), "1D01" + "30"),
    (D("-0"), "1D02" + "2D30"),
    (D("1.5E+3"), "1D06" + "312E35452B33"),
    (D("1E+4"), "1D05" + "3130452B33"),
    (D("9999999999999999.99"), "1D13" + "39" * 16 + "2E3939"),
]


def sent_rows(server, connect, columns, rows):
    cur = connect().cursor()
    name = "BYTES%d" % len(sent_rows.tables)
    sent_rows.tables.append(name)
    cur.execute("CREATE TABLE %s (I INT, V %s)" % (name, columns))
    assert cur.executemany("INSERT INTO %s VALUES (?, ?)" % name, rows) == (True,) * len(rows)
    return server.command("lastrequest").upper()


sent_rows.tables = []


@pytest.mark.parametrize("column", ["VARCHAR(60)", "NVARCHAR(60)"])
def test_str_values_go_as_their_cesu8(server, connect, column):
    sent = sent_rows(server, connect, column, tuple((i, t) for i, (t, _) in enumerate(TEXTS)))
    # Each row: the int as BIGINT (type 4, eight bytes little-endian), then
    # the text field.
    expected = "".join("04%02X00000000000000%s" % (i, field) for i, (_, field) in enumerate(TEXTS)).upper()
    assert expected in sent


def test_decimal_values_go_as_their_engineering_text(server, connect):
    sent = sent_rows(server, connect, "DECIMAL(18,2)", tuple((i, d) for i, (d, _) in enumerate(DECIMALS)))
    expected = "".join("04%02X00000000000000%s" % (i, field) for i, (_, field) in enumerate(DECIMALS)).upper()
    assert expected in sent


def test_a_slice_of_nulls_binds_them_as_the_rows_before_it_left_the_parameter(server, connect):
    # Slices of 2048 rows, then 4096: B is NULL in the first two and an int
    # in the third, whose one row the library refuses (D) with nothing sent,
    # so that the last request is the second. Its NULLs are bound as the
    # first slice's were, as text: the INT column's own NULL code (83), not
    # the one an int's host type gives NULL (81), which the rows after the
    # slice would have chosen.
    cur = connect().cursor()
    cur.execute("CREATE TABLE NULLSLICES (B INT, A INT, D DATE)")
    last = 2048 + 4096
    rows = tuple((None, i, b"2020-01-02") for i in range(last)) + ((1, last, b"xx"),)
    with pytest.raises(voredede.Error) as raised:
        cur.executemany("INSERT INTO NULLSLICES VALUES (?, ?, ?)", rows)
    assert raised.value.args == (-10411, "Illegal DATE value for parameter/column (3)")
    sent = server.command("lastrequest").upper()
    # B's NULL, then A as BIGINT (type 4, eight bytes little-endian).
    for i in (2048, last - 1):
        assert "8304" + i.to_bytes(8, "little").hex().upper() in sent
    assert "04" + last.to_bytes(8, "little").hex().upper() not in sent
