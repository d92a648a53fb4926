"""What goes in is what is stored, and every failure says so: a batch of
SQL texts reports its failed texts, names beyond U+FFFF come back whole,
values given for text columns read back as the same text or are refused
before anything is sent, and numbers given as text for integer columns are
stored exactly or refused."""

from decimal import Decimal

import pytest

import voredede
from queries import rows_of

FACE = "\U0001F600"
EXECUTE = 13  # the message type of a prepared execute


def test_a_failed_text_of_a_batch_raises_with_the_outcome_of_each(cursor, table):
    name = table("K INT PRIMARY KEY, V VARCHAR(3)")
    texts = ("INSERT INTO %s VALUES (1, 'a')" % name,
             "INSERT INTO %s VALUES (1, 'b')" % name,         # duplicate key
             "INSERT INTO %s VALUES (2, 'too long')" % name,  # too long
             "INSERT INTO NOSUCH VALUES (1)",
             "THIS IS NOT SQL",
             "DELETE FROM %s WHERE K = 99" % name,            # runs, changes no row
             "INSERT INTO %s VALUES (3, 'c')" % name)
    with pytest.raises(voredede.Error) as failed:
        cursor.executemany(texts)
    # The first failure's code and text, as a failed row of the parameter form.
    assert failed.value.errorcode == 301
    assert failed.value.args == (301, failed.value.errortext)
    assert "UNIQUE" in failed.value.errortext
    # The DELETE ran: a row that changed nothing is done, not to be sent again.
    assert failed.value.rowstatus == (True, False, False, False, False, True, True)
    assert rows_of(cursor, "SELECT K, V FROM %s ORDER BY K" % name) == [(1, "a"), (3, "c")]


def test_a_batch_of_texts_that_all_ran_raises_nothing(cursor, table):
    name = table("K INT")
    texts = ("INSERT INTO %s VALUES (1)" % name, "DELETE FROM %s WHERE K = 99" % name)
    assert cursor.executemany(texts) == (True, True)


def test_names_beyond_the_basic_plane_come_back_whole(cursor):
    table, column = "C" + FACE, "D" + FACE + "\u00e9"
    cursor.execute('CREATE TABLE "%s" ("%s" INT)' % (table, column))
    cursor.execute('SELECT "%s" FROM "%s"' % (column, table))
    assert cursor.description()[0][0] == column
    assert cursor.description_ext() == ((table,),)
    with pytest.raises(voredede.Error) as failed:
        cursor.execute('SELECT * FROM "X%s"' % FACE)
    assert failed.value.errortext.endswith("X" + FACE)


REFUSED = "Parameter [%d]: bytes for a text column must be ASCII; give the text as str"

# (column type, value given, value read back, or None where it is refused
# before anything is sent)
TEXT_CASES = [
    ("NVARCHAR(10)", b"plain", "plain"),
    ("NVARCHAR(10)", bytearray(b"ab"), "ab"),
    ("VARCHAR(10)", b"plain", "plain"),
    ("CLOB", b"plain", "plain"),
    ("NCLOB", b"plain", "plain"),
    ("NVARCHAR(10)", b"\xe9", None),                  # Latin-1
    ("NVARCHAR(10)", bytearray(b"\xc3\xa9"), None),   # UTF-8 in a buffer
    ("NCLOB", FACE.encode("utf-8"), None),
    ("VARCHAR(10)", "\u00e9".encode("utf-8"), None),
    ("CLOB", b"\xe9", None),
    ("NVARCHAR(10)", "\u00e9" + FACE, "\u00e9" + FACE),
    ("NCLOB", "\u00e9" + FACE, "\u00e9" + FACE),
    # Binary columns keep any bytes.
    ("VARBINARY(10)", b"\xe9\x00", b"\xe9\x00"),
    ("BLOB", b"\xe9\x00", b"\xe9\x00"),
]


@pytest.mark.parametrize("column,given,expected", TEXT_CASES,
                         ids=["%s-%r" % (c[0], bytes(c[1]) if isinstance(c[1], bytearray) else c[1])
                              for c in TEXT_CASES])
def test_a_text_column_reads_back_what_it_took(server, cursor, table, column, given, expected):
    name = table("K INT, V %s" % column)
    if expected is None:
        before = server.request_count(EXECUTE)
        with pytest.raises(voredede.Error) as refused:
            cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, given))
        assert refused.value.args == (0, REFUSED % 2)
        with pytest.raises(voredede.Error) as batch:
            cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, ((1, b"a"), (2, given)))
        assert batch.value.args == (0, REFUSED % 2)
        assert batch.value.rowstatus == (False, False)
        assert server.request_count(EXECUTE) == before
        assert rows_of(cursor, "SELECT K FROM %s" % name) == []
        return
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, given))
    assert rows_of(cursor, "SELECT V FROM %s" % name) == [(expected,)]


# A number given as text or Decimal for an integer column: a fraction of
# zeros is dropped, a digit that is not zero is refused (None) before the
# row is stored, never cut.
FRACTION_CASES = [
    (Decimal("12.7"), None),
    (Decimal("-12.7"), None),
    (Decimal("0.5"), None),
    (Decimal("12.0"), 12),
    (Decimal("12.000"), 12),
    (Decimal("1E+2"), 100),
    ("12.7", None),
    ("-12.7", None),
    ("0.5", None),
    ("12.0", 12),
    ("12.000", 12),
    ("1e2", 100),
]


@pytest.mark.parametrize("column", ["TINYINT", "SMALLINT", "INTEGER"])
@pytest.mark.parametrize("given,expected", FRACTION_CASES, ids=[repr(c[0]) for c in FRACTION_CASES])
def test_an_integer_column_takes_a_fraction_only_of_zeros(cursor, table, column, given, expected):
    name = table("K INT, V %s" % column)
    if expected is None:
        with pytest.raises(voredede.DataError) as refused:
            cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, given))
        assert refused.value.args[0] == -10802
        assert refused.value.args[1].startswith("Invalid numeric value for parameter/column (2) ")
        assert rows_of(cursor, "SELECT K FROM %s" % name) == []
        return
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, given))
    assert rows_of(cursor, "SELECT V FROM %s" % name) == [(expected,)]
