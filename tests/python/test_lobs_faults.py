"""LOB reads that lose their session: an error, never a value made of the
part read so far."""

import pytest

import voredede

VALUE = "ä\U0001F600z" * 25000  # 100,000 code units, far more than a row brings


def lose_session(connect, conn):
    other = connect()
    other.cursor().execute("ALTER SYSTEM DISCONNECT SESSION '%s'" % conn.getproperty("CONNECTIONID"))


@pytest.mark.parametrize("uselob", [0, 1])
def test_session_lost_during_lob_read_raises(connect, uselob):
    conn = connect()
    cur = conn.cursor()
    name = "LOST%d" % uselob
    cur.execute("CREATE TABLE %s (ID INT, N NCLOB)" % name)
    for i in (1, 2):
        cur.execute("INSERT INTO %s VALUES (?, ?)" % name, (i, VALUE))
    conn.commit()
    cur.execute("SELECT ID, N FROM %s ORDER BY ID" % name)
    assert cur.fetchone() == (1, VALUE)
    lose_session(connect, conn)
    with pytest.raises(voredede.Error) as raised:
        row = cur.fetchone(uselob=uselob)
        # With uselob the row comes; its read is the one that fails.
        row[1].read()
    # The connection's own error, never a value of the part read so far.
    assert raised.value.errorcode == -10807
    # A new cursor works after the reconnect.
    fresh = conn.cursor()
    fresh.execute("SELECT ID, N FROM %s WHERE ID = 2" % name)
    assert fresh.fetchone() == (2, VALUE)


def test_lob_write_that_met_a_lost_session_ends_its_statement_at_close(connect):
    # Auto-commit on: the write meets the loss, the session is replaced, and
    # the close is refused for it. Nothing then waits for the value: the
    # same text runs again, and a rollback has nothing to refuse.
    conn = connect()
    conn.setautocommit(True)
    cur = conn.cursor()
    cur.execute("CREATE TABLE LOSTW (ID INT, B BLOB)")
    sql = "INSERT INTO LOSTW VALUES (?, ?)"
    lob = voredede.LOB()
    cur.execute(sql, (1, lob))
    lob.write(b"ab")
    lose_session(connect, conn)
    with pytest.raises(voredede.Error) as raised:
        lob.write(b"cd")
    assert raised.value.errorcode in (-10807, -10108)
    with pytest.raises(voredede.Error) as raised:
        lob.close()
    assert raised.value.errorcode == -10108
    conn.rollback()
    again = voredede.LOB()
    cur.execute(sql, (2, again))
    again.write(b"ef")
    again.close()
    cur.execute("SELECT ID, B FROM LOSTW ORDER BY ID")
    assert cur.fetchall() == [(2, b"ef")]
