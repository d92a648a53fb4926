"""Transactions with auto-commit off: rollback discards, commit publishes."""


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
