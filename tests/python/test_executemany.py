"""executemany over more rows than one request packet holds: the rows go in
requests of their own within the one call, and the caller sees what one
execution of all rows shows (row states, row count, the first error, rows
after a failed one, the transaction); the values sent: text from every
plane, Decimals in every notation."""

import decimal
import os
import re
import subprocess
import sys

import pytest

import voredede
from queries import rows_of

EXECUTE = 13
ROWS = 8000
# About 600 bytes a row on the wire: 8,000 rows fill several 1 MiB packets.
TEXT = "abcdefghij" * 59


def many_rows(failing=None):
    return tuple((i, 70000 if i == failing else i, "%d %s" % (i, TEXT)) for i in range(ROWS))


def test_rows_beyond_a_packet_go_in_several_requests_of_one_call(server, cursor, table):
    name = table("A INT, B SMALLINT, C NVARCHAR(700)")
    sql = "INSERT INTO %s VALUES (?, ?, ?)" % name
    rows = many_rows()
    before = server.request_count(EXECUTE)
    assert cursor.executemany(sql, rows) == (True,) * ROWS
    assert server.request_count(EXECUTE) - before >= 4
    assert cursor.get_rows_affected() == ROWS
    assert rows_of(cursor, "SELECT A, B, C FROM %s ORDER BY A" % name) == list(rows)
    # An empty call after it sends nothing.
    before = server.request_count(EXECUTE)
    assert cursor.executemany(sql, ()) == ()
    assert cursor.get_rows_affected() == 0
    assert server.request_count(EXECUTE) == before


@pytest.mark.parametrize("failing", [7, ROWS // 2 + 11, ROWS - 1], ids=["first-request", "middle", "last-row"])
def test_a_row_the_server_refuses_fails_the_call_and_the_rows_after_it_still_run(server, cursor, table, failing):
    name = table("A INT, B SMALLINT, C NVARCHAR(700)")
    sql = "INSERT INTO %s VALUES (?, ?, ?)" % name
    before = server.request_count(EXECUTE)
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany(sql, many_rows(failing))
    assert server.request_count(EXECUTE) - before >= 4
    code, text = raised.value.args
    assert code == 314
    # The server counts rows within the request that carried the row.
    match = re.fullmatch(r"numeric overflow: 70000 \(parameter 2, row (\d+)\)", text)
    assert match is not None, text
    row = int(match.group(1))
    if failing == 7:
        assert row == failing + 1
    else:
        assert 1 <= row < failing + 1
    assert cursor.get_rows_affected() == ROWS - 1
    last = ROWS - 2 if failing == ROWS - 1 else ROWS - 1
    assert rows_of(cursor, "SELECT COUNT(*), MIN(A), MAX(A) FROM %s" % name) == [(ROWS - 1, 0, last)]
    assert rows_of(cursor, "SELECT A FROM %s WHERE A = %d" % (name, failing)) == []


def test_rows_after_a_request_whose_rows_all_exist_are_still_stored(server, cursor, table):
    # Re-running an import whose first rows are in: the server refuses each
    # of them on its own, and one execution of all rows goes on past them.
    name = table("A INT PRIMARY KEY, B SMALLINT, C NVARCHAR(700)")
    sql = "INSERT INTO %s VALUES (?, ?, ?)" % name
    # No first request holds more rows than these.
    present = 2048
    cursor.executemany(sql, tuple((i, 0, "old") for i in range(present)))
    before = server.request_count(EXECUTE)
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany(sql, many_rows())
    assert server.request_count(EXECUTE) - before >= 4
    code, text = raised.value.args
    assert code == 301, text
    assert "UNIQUE" in text, text
    assert cursor.get_rows_affected() == ROWS - present
    assert rows_of(cursor, "SELECT COUNT(*), MIN(A), MAX(A) FROM %s" % name) == [(ROWS, 0, ROWS - 1)]
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s WHERE C = 'old'" % name) == [(present,)]


@pytest.mark.parametrize("bad,text", [
    (object(), "Invalid parameter [2]"),
    ("7", "Parameter [2] has values of different types in one batch"),
    (2 ** 70, "numeric overflow: %d (parameter 2, row {row})" % 2 ** 70),
], ids=["object", "other-type", "beyond-64-bits"])
# A row the first request would hold, and one far beyond it.
@pytest.mark.parametrize("at", [3, ROWS - 5], ids=["first-request", "late"])
def test_a_row_that_does_not_bind_fails_the_call_before_anything_is_sent(server, cursor, table, bad, text, at):
    name = table("A INT, B SMALLINT, C NVARCHAR(700)")
    rows = list(many_rows())
    rows[at] = (at, bad, "x")
    text = text.format(row=at + 1)
    before = server.request_count(EXECUTE)
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name, tuple(rows))
    assert raised.value.args == (0, text)
    assert server.request_count(EXECUTE) == before
    assert cursor.get_rows_affected() == -1
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(0,)]


# A row's items there are bound before a missing one is named.
@pytest.mark.parametrize("short,text", [
    ((1, 2), "Parameter[3] is required"),
    ((1, object()), "Invalid parameter [2]"),
    ("12x", "Parameter[1] is required"),
], ids=["short", "bad-item-before-the-missing-one", "not-a-tuple"])
def test_a_short_row_late_in_the_call_fails_it_before_anything_is_sent(server, cursor, table, short, text):
    name = table("A INT, B SMALLINT, C NVARCHAR(700)")
    rows = many_rows()[:-1] + (short,)
    before = server.request_count(EXECUTE)
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name, rows)
    assert raised.value.args == (0, text)
    assert server.request_count(EXECUTE) == before


@pytest.mark.parametrize("autocommit", [False, True])
def test_all_requests_of_a_call_belong_to_the_transaction(conn, cursor, table, autocommit):
    name = table("A INT, B SMALLINT, C NVARCHAR(700)")
    conn.commit()
    conn.setautocommit(autocommit)
    cursor.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name, many_rows())
    conn.rollback()
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(ROWS if autocommit else 0,)]


# A call in several requests under autocommit: each request the server ran
# is committed as it ends, in one execution of all rows (the library sends
# rows beyond a packet in requests of their own, and the rows before a value
# it refuses still go) just as in a call that goes in slices. A table with a
# LOB column takes the same rows in one execution, the module's slicing left
# out: both calls must end alike, with the same error, row count and rows.
def late_value_rows(failing, lob):
    rows = tuple((i, b"xx" if i == failing else b"2020-01-02", "%d %s" % (i, TEXT)) for i in range(ROWS))
    return tuple(row + ("x",) for row in rows) if lob else rows


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "transaction"])
@pytest.mark.parametrize("failing", [7, ROWS // 2 + 11, ROWS - 1], ids=["first-request", "middle", "last-row"])
def test_a_value_the_library_refuses_late_leaves_what_one_execution_leaves(server, conn, cursor, table, autocommit,
                                                                           failing):
    names = [table("A INT, D DATE, C NVARCHAR(700)" + (", L NCLOB" if lob else "")) for lob in (0, 1)]
    conn.commit()
    conn.setautocommit(autocommit)
    outcomes = []
    for lob, name in enumerate(names):
        sql = "INSERT INTO %s VALUES (?, ?, ?%s)" % (name, ", ?" if lob else "")
        before = server.request_count(EXECUTE)
        with pytest.raises(voredede.Error) as raised:
            cursor.executemany(sql, late_value_rows(failing, lob))
        requests = server.request_count(EXECUTE) - before
        rowcount = cursor.get_rows_affected()
        assert conn.getautocommit() == autocommit
        # What a failed call leaves in a transaction is the caller's to end.
        conn.rollback()
        stored = rows_of(cursor, "SELECT COUNT(*), MIN(A), MAX(A) FROM %s" % name)
        outcomes.append((raised.value.args, rowcount, stored))
        # The requests before the failing one went.
        assert requests >= 2 or failing < 2048
    assert outcomes[0] == outcomes[1]
    # The rows before the refused value are counted, and nothing after it.
    kept = [(failing, 0, failing - 1) if autocommit else (0, None, None)]
    assert outcomes[0] == ((-10411, "Illegal DATE value for parameter/column (2)"), failing, kept)


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "transaction"])
def test_rows_the_server_refuses_in_a_middle_request_leave_the_others_as_one_execution(server, conn, cursor, table,
                                                                                       autocommit):
    name = table("A INT, B SMALLINT, C NVARCHAR(700)")
    conn.commit()
    conn.setautocommit(autocommit)
    failing = ROWS // 2 + 11
    before = server.request_count(EXECUTE)
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name, many_rows(failing))
    assert server.request_count(EXECUTE) - before >= 4
    assert raised.value.args[0] == 314
    assert cursor.get_rows_affected() == ROWS - 1
    assert conn.getautocommit() == autocommit
    conn.rollback()
    stored = (ROWS - 1, 0, ROWS - 1) if autocommit else (0, None, None)
    assert rows_of(cursor, "SELECT COUNT(*), MIN(A), MAX(A) FROM %s" % name) == [stored]
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s WHERE A = %d" % (name, failing)) == [(0,)]


TEXTS = ["", "plain", "caf\u00e9 \u00ff", "\u20ac\u0800\u07ff\u0080", "a\U0001F600b", "\U00010000\U0010FFFF",
         "\ud7ff\ue000\uffff", "mixed \u00e9\u20ac\U0001F600 end", "\U0001F600" * 40]


@pytest.mark.parametrize("column", ["NVARCHAR(100)", "VARCHAR(300)", "NCLOB", "CLOB"])
def test_text_from_every_plane_reads_back_the_same(cursor, table, column):
    name = table("I INT, T %s" % column)
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, tuple(enumerate(TEXTS)))
    for i, text in enumerate(TEXTS):
        cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (100 + i, text))
    got = rows_of(cursor, "SELECT I, T FROM %s ORDER BY I" % name)
    assert got == list(enumerate(TEXTS)) + [(100 + i, t) for i, t in enumerate(TEXTS)]


# Batches whose str values share one form (ASCII, Latin-1, BMP, beyond the
# BMP) and batches that mix them, with NULLs and empty strings among them.
ONE_FORM_BATCHES = {
    "ascii": ["", "plain", None, "x" * 5000],
    "latin1": ["caf\u00e9", "\u00ff" * 3000, None],
    "bmp": ["\u20ac\u0800", "\ud7ff\ue000\uffff" * 2000, None, "\u0100"],
    "astral": ["a\U0001F600b", None, "\U00010000\U0010FFFF" * 1500, "\u00e9\u20ac\U0001F600"],
    "mixed": ["plain", "", "\u20ac", None, "\U0001F600", "\u00e9"],
}


@pytest.mark.parametrize("column", ["NCLOB", "CLOB"])
@pytest.mark.parametrize("batch", sorted(ONE_FORM_BATCHES))
def test_lob_text_of_one_form_and_of_mixed_forms_reads_back_the_same(cursor, table, column, batch):
    name = table("I INT, T %s" % column)
    values = ONE_FORM_BATCHES[batch]
    assert cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, tuple(enumerate(values))) == \
        (True,) * len(values)
    assert rows_of(cursor, "SELECT I, T FROM %s ORDER BY I" % name) == list(enumerate(values))


@pytest.mark.parametrize("column", ["NVARCHAR(10)", "INT"])
def test_a_lone_surrogate_refuses_the_batch(cursor, table, column):
    name = table("T %s" % column)
    with pytest.raises(voredede.DataError) as raised:
        cursor.executemany("INSERT INTO %s VALUES (?)" % name, (("ok",), ("a\ud800",)))
    assert raised.value.args == (-10427, "Conversion of character parameter (1) failed with return code 2")
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(0,)]


DECIMALS = ["0", "-0", "1.5", "-1.50", "123456789012345678901234567890", "0.000001", "0.0000001", "1E+3", "1E+1",
            "12E+1", "123E+1", "1.23E+5", "-4.5E+8", "0E+5", "0E+2", "-0E+1", "0E-7", "0E-8", "1E-7", "-1.5E-10",
            "123.456E-20", "9.99E+999", "1E-999", "Infinity", "-Infinity", "NaN", "NaN123", "sNaN",
            "1E+999999999999999998", "-12.5E-999999999999999997", "4E+8", "0.0E-1000"]


@pytest.mark.parametrize("capitals", [1, 0])
def test_decimals_of_every_notation_go_as_their_engineering_text(cursor, table, capitals):
    name = table("I INT, T VARCHAR(100)")
    values = [decimal.Decimal(d) for d in DECIMALS]
    with decimal.localcontext() as context:
        context.capitals = capitals
        expected = [v.to_eng_string() for v in values]
        cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, tuple(enumerate(values)))
    assert rows_of(cursor, "SELECT T FROM %s ORDER BY I" % name) == [(e,) for e in expected]


MEMORY_SCRIPT = r"""
import resource, sys
import voredede
port, table, rows = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
conn = voredede.connect("127.0.0.1:%d" % port, "", "SYSTEM", "Manager1", None)
cur = conn.cursor()
values = tuple((i, i % 30000, "%d %s" % (i, "abcdefghij" * 59)) for i in range(rows))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
result = cur.executemany("INSERT INTO %s VALUES (?, ?, ?)" % table, values)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
assert result == (True,) * rows
conn.commit()
print(after - before)
"""


def test_memory_of_one_call_does_not_grow_with_its_rows(server, conn, cursor, table):
    name = table("A INT, B SMALLINT, C NVARCHAR(700)")
    conn.commit()
    # A process of its own, whose peak is this call's: all rows bound at
    # once took about 1,500 bytes a row (60 MB here).
    rows = 40000
    done = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, str(server.ports[0]), name, str(rows)],
                          capture_output=True, text=True, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    # The states tuple (8 bytes a row) and one slice's buffers stay.
    grown_kib = int(done.stdout.strip())
    assert grown_kib < 24 * 1024, grown_kib
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(rows,)]


LOB_MEMORY_SCRIPT = r"""
import resource, sys
import voredede
port, table, rows, char = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
conn = voredede.connect("127.0.0.1:%d" % port, "", "SYSTEM", "Manager1", None)
cur = conn.cursor()
# Distinct values, so that no row shares another's text.
values = tuple((i, chr(ord(char) + i % 26) * (1 << 20)) for i in range(rows))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
result = cur.executemany("INSERT INTO %s VALUES (?, ?)" % table, values)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
assert result == (True,) * rows
conn.commit()
print(after - before)
"""


@pytest.mark.parametrize("char", ["A", "\u0100", "\U0001F600"], ids=["ascii", "bmp", "astral"])
def test_memory_of_clob_text_does_not_grow_with_its_rows(server, conn, cursor, table, char):
    name = table("K INT, C NCLOB")
    conn.commit()
    # 64 rows of 1 MiB characters: a UTF-16 copy of each, held until the
    # execution, took 128 MiB and more.
    rows = 64
    done = subprocess.run([sys.executable, "-c", LOB_MEMORY_SCRIPT, str(server.ports[0]), name, str(rows), char],
                          capture_output=True, text=True, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    grown_kib = int(done.stdout.strip())
    assert grown_kib < 32 * 1024, grown_kib
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(rows,)]
