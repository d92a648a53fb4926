"""LOB parameters: LOB objects bound to execute and written in pieces, the
errors of LOB objects, and LOB values in executemany."""

import pytest

import voredede
from conftest import PASSWORD, USER

GRINNING = "\U0001F600"


@pytest.fixture
def lob_table(cursor, table):
    return table("ID INT, B BLOB, N NCLOB, C CLOB, V NVARCHAR(20)")


def test_lob_objects_written_in_pieces_read_back_equal(cursor, lob_table):
    blob, nclob, clob = voredede.LOB(), voredede.LOB(), voredede.LOB()
    assert cursor.execute("INSERT INTO %s (ID, B, N, C) VALUES (?, ?, ?, ?)" % lob_table,
                          (1, blob, nclob, clob)) is True
    assert blob.write(b"\x00\x01") == 2
    assert blob.write(bytearray(b"\x02")) == 1
    assert blob.write(memoryview(b"\x03\x04")) == 2
    assert blob.write(None) == 0
    assert blob.close() is None
    assert nclob.write("héllo ") == 12  # UTF-16LE bytes
    assert nclob.write(GRINNING) == 4
    assert nclob.write(b" plain") == 6
    assert nclob.close() is None
    assert clob.write("voilà ") == 7  # UTF-8 bytes
    assert clob.write(b"ascii") == 5
    assert clob.close() is None
    cursor.execute("SELECT B, N, C FROM %s WHERE ID = 1" % lob_table)
    assert cursor.fetchone() == (b"\x00\x01\x02\x03\x04", "héllo " + GRINNING + " plain", "voilà ascii")


def test_large_lob_object_written_in_many_pieces(cursor, lob_table):
    nclob = voredede.LOB()
    cursor.execute("INSERT INTO %s (ID, N) VALUES (?, ?)" % lob_table, (2, nclob))
    piece = ("ä" + GRINNING + "z") * 2500  # 10,000 code units
    for _ in range(120):
        nclob.write(piece)
    nclob.close()
    cursor.execute("SELECT N FROM %s WHERE ID = 2" % lob_table)
    assert cursor.fetchone() == (piece * 120,)


def test_lob_object_bound_to_a_second_cursor_leaves_the_first(conn, lob_table):
    first, second = conn.cursor(), conn.cursor()
    lob = voredede.LOB()
    first.execute("INSERT INTO %s (ID, B) VALUES (?, ?)" % lob_table, (3, lob))
    lob.write(b"first")
    second.execute("INSERT INTO %s (ID, B) VALUES (?, ?)" % lob_table, (4, lob))
    lob.write(b"second")
    lob.close()
    # The first cursor's sweep no longer touches it.
    first.close()
    first.execute("SELECT B FROM %s WHERE ID = 4" % lob_table)
    assert first.fetchone() == (b"second",)


def test_lob_object_outliving_its_connection_is_bound_anew(server, conn, cursor, lob_table):
    # Only the LOB object keeps the other connection's cursor, and with it
    # that connection, alive: binding it here ends both while the object is
    # taken off them.
    cursor.execute("INSERT INTO %s (ID, B) VALUES (5, ?)" % lob_table, (b"old",))
    conn.commit()
    other = voredede.connect("127.0.0.1:%d" % server.ports[0], "", USER, PASSWORD, None)
    reader = other.cursor()
    reader.execute("SELECT B FROM %s WHERE ID = 5" % lob_table)
    (lob,) = reader.fetchone(uselob=1)
    del reader, other
    cursor.execute("INSERT INTO %s (ID, B) VALUES (?, ?)" % lob_table, (6, lob))
    lob.write(b"new")
    lob.close()
    cursor.execute("SELECT B FROM %s WHERE ID = 6" % lob_table)
    assert cursor.fetchone() == (b"new",)


@pytest.mark.parametrize("rows_with_execute", [False, True], ids=["rows-with-last-writelob", "rows-with-execute"])
@pytest.mark.parametrize("count,size", [(1000, 100 * 1024), (2000, 1024)], ids=["1000x100KiB", "2000x1KiB"])
def test_executemany_with_lob_values(server, cursor, lob_table, rows_with_execute, count, size):
    # 100 KiB values: the rows' LOB data crosses the requests' boundaries;
    # 1 KiB values: a thousand rows and more wait in one request for the
    # last one's LOB.
    rows = tuple((i, b"%08d" % i + b"x" * (size - 8)) for i in range(count))
    assert server.command("lobrowswithexecute %s" % ("on" if rows_with_execute else "off")) == "ok"
    try:
        result = cursor.executemany("INSERT INTO %s (ID, C) VALUES (?, ?)" % lob_table, rows)
    finally:
        assert server.command("lobrowswithexecute off") == "ok"
    assert result == (True,) * count
    cursor.execute("SELECT ID, C FROM %s ORDER BY ID" % lob_table)
    for i, value in rows:
        assert cursor.fetchone() == (i, value.decode("ascii"))
    assert cursor.fetchone() is None


@pytest.mark.parametrize("n", [0, 1, 5000, 300000])
def test_out_blob_and_nclob_come_back_whole(cursor, n):
    blob = (b"Lob bytes 0123456789!" * (n // 21 + 1))[:n]
    nclob = ("Nclob \u00e9 text 0123456789 " * (n // 24 + 1))[:n]
    assert cursor.callproc("CALL OUT_LOBS(?, ?, ?)", (n, None, None)) == (n, blob, nclob)


@pytest.mark.parametrize("value", [b"", b"\x00\x01\x02", bytearray(b"x" * 5000), memoryview(b"abcd")])
def test_callproc_takes_bytes_for_a_lob_parameter(cursor, value):
    assert cursor.callproc("CALL IN_LOB(?, ?)", (value, None)) == (value, len(value))


def test_nextset_leaves_lob_parameters_bound(cursor, lob_table):
    blob = voredede.LOB()
    cursor.execute("INSERT INTO %s (ID, B) VALUES (?, ?)" % lob_table, (20, blob))
    assert blob.write(b"abc") == 3
    # nextset ends the current result, which holds no value of this object.
    assert cursor.nextset() is None
    assert blob.write(b"def") == 3
    assert blob.close() is None
    cursor.execute("SELECT B FROM %s WHERE ID = 20" % lob_table)
    assert cursor.fetchone() == (b"abcdef",)

