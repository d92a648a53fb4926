"""Procedure calls with INOUT and OUT parameters, against the test
server's built-in procedures."""

import datetime
import decimal

import pytest

import voredede


def test_inout_none_arrives_as_null(cursor):
    assert cursor.callproc("CALL INOUT_INTEGER(?, ?)", (None, None)) == (None, 1)
    assert cursor.callproc("CALL INOUT_INTEGER(?, ?)", (41, None)) == (42, 0)


def test_out_values_come_back_in_the_tuple(cursor):
    expected = (5, 5000000000000, 1.25, "value 5", datetime.datetime(2024, 2, 29, 13, 14, 15))
    assert cursor.callproc("CALL OUT_VALUES(?, ?, ?, ?, ?)", (5, None, None, None, None)) == expected
    # The same through execute with iscall; IN items come back as given.
    given = (7, "ignored", None, None, None)
    result = cursor.execute("CALL OUT_VALUES(?, ?, ?, ?, ?)", given, 1)
    assert result[0] is given[0]
    assert result[1:4] == (7000000000000, 1.75, "value 7")


@pytest.mark.parametrize("value,text", [
    (1234567.891, "1234567.891"),
    (0.1, "0.1"),
    (10, "10"),
    (decimal.Decimal("-2.50"), "-2.50"),
    (b"3.25", "3.25"),
])
def test_inout_decimal_arrives_as_its_exact_text(cursor, value, text):
    # The procedure returns the text the value arrived as, and the value.
    returned, arrived = cursor.callproc("CALL INOUT_DECIMAL(?, ?)", (value, None))
    assert arrived == text
    assert returned == decimal.Decimal(text)


def test_inout_decimal_none_arrives_as_null(cursor):
    assert cursor.callproc("CALL INOUT_DECIMAL(?, ?)", (None, None)) == (None, None)


def test_inout_value_longer_than_its_buffer_is_refused(cursor):
    with pytest.raises(voredede.Error) as raised:
        cursor.callproc("CALL INOUT_DECIMAL(?, ?)", (b"1" * 70, None))
    assert raised.value.args == (0, "Invalid Parameter(1) Length(70)")


def test_inout_type_is_checked(cursor):
    with pytest.raises(voredede.Error) as raised:
        cursor.callproc("CALL INOUT_INTEGER(?, ?)", ("x", None))
    assert raised.value.args == (0, "INOUT parameter(1) must be python int")
