"""The errors of LOB objects and LOB parameters, each with its text."""

import pytest

import voredede

GRINNING = "\U0001F600"
EXECUTE = 13  # the message type of a prepared execute


@pytest.fixture
def lob_table(cursor, table):
    return table("ID INT, B BLOB, N NCLOB, C CLOB, V NVARCHAR(20)")


def raises(call, code, text):
    with pytest.raises(voredede.Error) as raised:
        call()
    assert raised.value.args == (code, text)
    assert (raised.value.errorcode, raised.value.errortext) == (code, text)


NOT_BOUND = "LOB is not bound to a Cursor object."


def test_binding_errors(cursor, lob_table):
    fresh = voredede.LOB()
    for call in (fresh.read, lambda: fresh.write(b"x"), lambda: fresh.find(b"x", 1)):
        raises(call, 0, NOT_BOUND)
    assert fresh.close() is None

    insert = "INSERT INTO %s (ID, B, N) VALUES (?, ?, ?)" % lob_table
    twice = voredede.LOB()
    raises(lambda: cursor.execute(insert, (5, twice, twice)), 0, "LOB object cannot be bound more than once")
    raises(lambda: cursor.execute("INSERT INTO %s (ID, V) VALUES (?, ?)" % lob_table, (5, voredede.LOB())), 0,
           "LOB parameter should be bound to LOB column")
    raises(lambda: cursor.execute("INSERT INTO %s (ID) VALUES (?)" % lob_table, (voredede.LOB(),)), 0,
           "LOB parameter should be bound to LOB column")


def test_write_errors(cursor, lob_table):
    insert = "INSERT INTO %s (ID, B, N) VALUES (?, ?, ?)" % lob_table
    blob, nclob = voredede.LOB(), voredede.LOB()
    cursor.execute(insert, (6, blob, nclob))
    raises(lambda: blob.write(5), 0, "Unsupported data type; cannot write data to LOB column[2]")
    raises(lambda: blob.write("text"), 0, "Unsupported data type; cannot write data to LOB column[2]")
    raises(lambda: nclob.write(1.5), 0, "Unsupported data type; cannot write data to LOB column[3]")
    # A LOB object given as a parameter is written, never read.
    raises(blob.read, 0, "LOB is readable only after fetch")
    raises(lambda: nclob.find("x", 1), 0, "LOB is readable only after fetch")
    blob.close()
    nclob.close()
    raises(blob.read, 0, NOT_BOUND)


def test_search_and_read_errors(cursor, lob_table):
    cursor.execute("INSERT INTO %s (ID, C, N, B) VALUES (7, 'clob text', 'nclob text', NULL)" % lob_table)
    cursor.execute("SELECT C, N FROM %s WHERE ID = 7" % lob_table)
    clob, nclob = cursor.fetchone(uselob=1)
    too_short = ("Invalid pattern length specified; pattern length should be lesser or equal to the length of the "
                 "given pattern string")
    over_256 = "Invalid pattern length specified; pattern length should be lesser or equal to 256"
    over_128 = ("Invalid pattern length specified; pattern length should be lesser or equal to 128 for search on "
                "NCLOB")
    table = [
        (lambda: clob.find(b"x" * 300, 300), over_256),
        (lambda: clob.find("x" * 300, 300), over_256),
        (lambda: clob.find(b"x" * 300, 256), None),
        (lambda: nclob.find("x" * 129, 129), over_128),
        (lambda: nclob.find("x" * 128, 128), None),
        (lambda: clob.find(b"ab", 3), too_short),
        (lambda: nclob.find(GRINNING, 3), too_short),
        (lambda: clob.find(b"ab", -1), too_short),
        (lambda: clob.find(5, 1), "Pattern should be a string object"),
        (lambda: nclob.find(None, 0), "Couldn't convert pattern into utf16_le object"),
        (lambda: nclob.find("ä".encode(), 1), "Couldn't convert pattern into utf16_le object"),
        (lambda: clob.find(b"t", 1, 0), "Invalid position[0]"),
        (lambda: clob.read(-1), "Invalid size[-1]"),
        (lambda: clob.read(1, 0), "Invalid position[0]"),
        (lambda: clob.read(2, -3), "Invalid position[-3]"),
    ]
    for call, text in table:
        if text is None:
            assert call() is None
        else:
            raises(call, 0, text)
    assert clob.read(0) is None
    assert clob.read(4) == "clob"
    assert nclob.find(b"text", 4) == 7


def test_lob_object_given_in_two_rows_of_a_batch_is_refused(cursor, lob_table):
    lob = voredede.LOB()
    raises(lambda: cursor.executemany("INSERT INTO %s (ID, B) VALUES (?, ?)" % lob_table, ((1, lob), (2, lob))), 0,
           "LOB object cannot be bound more than once")


def test_callproc_with_lob_object_is_refused_before_the_call(server, cursor):
    lob = voredede.LOB()
    before = server.request_count(EXECUTE)
    raises(lambda: cursor.callproc("CALL IN_LOB(?, ?)", (lob, None)), -10343,
           "LOB parameter not supported for database procedure")
    assert server.request_count(EXECUTE) == before
