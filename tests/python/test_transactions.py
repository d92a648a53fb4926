"""Transactions with auto-commit off: rollback discards, commit publishes;
a commit or rollback the server answers with a warning raises."""

import pytest

import voredede


def test_rollback_and_commit(connect):
    first = connect()
    second = connect()
    cur = first.cursor()
    cur.execute("CREATE TABLE TX (A INT)")
    first.commit()
    first.setautocommit(0)
    assert first.getautocommit() is False
    cur.execute("INSERT INTO TX VALUES (?)", (1,))
    first.rollback()
    cur.execute("SELECT COUNT(*) FROM TX")
    assert cur.fetchone() == (0,)
    cur.execute("INSERT INTO TX VALUES (?)", (2,))
    first.commit()
    other = second.cursor()
    other.execute("SELECT A FROM TX")
    assert other.fetchone() == (2,)
    assert other.fetchone() is None


# The test server's warning entry, as its "warning on" command adds it.
WARNING_CODE = 1347
WARNING_TEXT = "warning from the test server"


@pytest.mark.parametrize("end,rows", [("commit", [(1,)]), ("rollback", [])])
def test_transaction_end_answered_with_a_warning_raises(server, connect, conn, cursor, table, end, rows):
    name = table("A INT")
    conn.commit()
    ending = connect()
    ending.setautocommit(0)
    ending.cursor().execute("INSERT INTO %s VALUES (1)" % name)
    assert server.command("warning on") == "ok"
    try:
        with pytest.raises(voredede.Error) as raised:
            getattr(ending, end)()
    finally:
        assert server.command("warning off") == "ok"
    assert raised.value.args == (WARNING_CODE, WARNING_TEXT)
    assert voredede.Error.errorcode == WARNING_CODE
    # Without the warning the next end answers plainly.
    assert ending.commit() is None
    # The warning came with the transaction's end, which took place.
    cursor.execute("SELECT A FROM %s" % name)
    found = []
    row = cursor.fetchone()
    while row is not None:
        found.append(row)
        row = cursor.fetchone()
    assert found == rows
