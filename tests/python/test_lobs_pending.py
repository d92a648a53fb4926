"""A statement whose LOB objects still wait for their data when the program
moves on: a commit stores what was written, a rollback drops it, and the
cursor runs its next statement whatever became of those objects."""

import pytest

import voredede
from queries import rows_of


@pytest.fixture
def docs(conn, table):
    name = table("ID INT, B BLOB")
    conn.commit()
    return name


def rows_seen_by_another_connection(connect, docs):
    return rows_of(connect().cursor(), "SELECT ID, B FROM %s ORDER BY ID" % docs)


def test_commit_stores_what_was_written_to_an_unclosed_lob(conn, connect, cursor, docs):
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % docs, (1, lob))
    lob.write(b"x" * 1000)
    assert conn.commit() is None
    assert rows_seen_by_another_connection(connect, docs) == [(1, b"x" * 1000)]
    # The commit ended the value: closing it afterwards has nothing to do.
    assert lob.close() is None


def test_rollback_drops_the_statement_of_an_unclosed_lob(conn, connect, cursor, docs):
    lob = voredede.LOB()
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % docs, (1, lob))
    lob.write(b"gone")
    assert conn.rollback() is None
    assert rows_seen_by_another_connection(connect, docs) == []
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % docs, (2, b"kept"))
    conn.commit()
    assert rows_seen_by_another_connection(connect, docs) == [(2, b"kept")]


def abandon_by_commit(conn, cursor, sql):
    lob = voredede.LOB()
    cursor.execute(sql, (1, lob))
    lob.write(b"committed")
    conn.commit()
    return [(1, b"committed")]


def abandon_by_dropping(conn, cursor, sql):
    lob = voredede.LOB()
    cursor.execute(sql, (1, lob))
    lob.write(b"dropped")
    del lob
    return [(1, b"dropped")]


def abandon_in_executemany(conn, cursor, sql):
    # The LOB object lives as long as the call's rows: it is never written.
    cursor.executemany(sql, ((1, voredede.LOB()),))
    return [(1, b"")]


@pytest.mark.parametrize("abandon", [abandon_by_commit, abandon_by_dropping, abandon_in_executemany],
                         ids=["commit", "dropped", "executemany"])
def test_same_text_runs_again_after_its_lobs_were_abandoned(conn, connect, cursor, docs, abandon):
    sql = "INSERT INTO %s VALUES (?, ?)" % docs
    expected = abandon(conn, cursor, sql)
    # The same text again, as the cursor keeps it prepared.
    assert cursor.execute(sql, (2, b"after")) is True
    lob = voredede.LOB()
    assert cursor.execute(sql, (4, lob)) is True
    lob.write(b"later")
    lob.close()
    conn.commit()
    expected += [(2, b"after"), (4, b"later")]
    assert rows_seen_by_another_connection(connect, docs) == sorted(expected)
