"""A transaction lost with its session, auto-commit off: nothing more runs in
it and commit() fails until rollback(), so no later call commits a part of
it as if it were the whole transaction."""

import threading

import pytest

import voredede

LOST = -10807


def count(connect, name):
    reader = connect()
    reader.setautocommit(True)
    cur = reader.cursor()
    cur.execute("SELECT COUNT(*) FROM %s" % name)
    return cur.fetchone()[0]


def assert_commit_refused(conn):
    for _ in range(2):  # as a program trying again sees it
        with pytest.raises(voredede.Error) as raised:
            conn.commit()
        assert raised.value.errorcode == LOST
        assert "roll back" in raised.value.errortext


def test_a_call_waiting_for_its_turn_while_the_session_is_lost_sends_nothing(server, conn, connect, table):
    name = table("A INT")
    conn.commit()
    cur = conn.cursor()
    cur.execute("INSERT INTO %s VALUES (1)" % name)
    waiting = conn.cursor()
    # Asked before the hold: getproperty waits for the connection's turn too.
    drop = "ALTER SYSTEM DISCONNECT SESSION '%s'" % conn.getproperty("CONNECTIONID")
    dropper = connect()
    outcome = {}

    def run(key, cursor, value):
        try:
            cursor.execute("INSERT INTO %s VALUES (%d)" % (name, value))
            outcome[key] = None
        except voredede.Error as e:
            outcome[key] = e

    assert server.command("hold") == "ok"
    held = threading.Thread(target=run, args=("held", cur, 2))
    held.start()
    try:
        assert int(server.command("held")) >= 0
        # Waits for the connection's turn, which the held INSERT has.
        other = threading.Thread(target=run, args=("waiting", waiting, 3))
        other.start()
        dropper.cursor().execute(drop)
    except BaseException:
        server.command("release")
        raise
    finally:
        held.join()
    other.join()
    assert outcome["held"].errorcode == LOST
    assert outcome["waiting"].errorcode == LOST
    assert "roll back" in outcome["waiting"].errortext
    assert_commit_refused(conn)
    assert count(connect, name) == 0
    conn.rollback()
    waiting.execute("INSERT INTO %s VALUES (3)" % name)
    conn.commit()
    assert count(connect, name) == 1


def lose_transaction(server, conn, table):
    """A table, and a transaction that wrote to it and lost its reply and
    its session; returns the table's name and the cursor."""
    name = table("A INT")
    conn.commit()
    cur = conn.cursor()
    cur.execute("INSERT INTO %s VALUES (?)" % name, (1,))
    assert server.command("loseexecutereply 1") == "ok"
    with pytest.raises(voredede.Error) as raised:
        cur.execute("INSERT INTO %s VALUES (?)" % name, (2,))
    assert raised.value.errorcode == LOST
    return name, cur


def test_a_commit_after_a_lost_reply_fails_until_the_rollback(server, conn, connect, table):
    name, cur = lose_transaction(server, conn, table)
    assert_commit_refused(conn)
    with pytest.raises(voredede.Error) as raised:
        cur.execute("INSERT INTO %s VALUES (?)" % name, (3,))
    assert raised.value.errorcode == LOST
    assert count(connect, name) == 0
    conn.rollback()
    conn.commit()  # nothing left to commit, and nothing held back any more
    cur.execute("INSERT INTO %s VALUES (?)" % name, (4,))
    conn.commit()
    assert count(connect, name) == 1


def test_refused_calls_send_nothing_and_leave_autocommit_off_until_the_rollback(server, conn, connect, table):
    name, cur = lose_transaction(server, conn, table)
    prepares = int(server.command("prepares"))
    # A text not prepared before: its prepare would be the first to go.
    with pytest.raises(voredede.Error) as raised:
        cur.execute("INSERT INTO %s (A) VALUES (?)" % name, (3,))
    assert raised.value.errorcode == LOST
    assert int(server.command("prepares")) == prepares
    # Auto-commit would store the next statement as if nothing were lost.
    with pytest.raises(voredede.Error) as raised:
        conn.setautocommit(True)
    assert raised.value.errorcode == LOST
    assert "roll back" in raised.value.errortext
    assert conn.getautocommit() is False
    with pytest.raises(voredede.Error) as raised:
        cur.execute("INSERT INTO %s VALUES (4)" % name)
    assert raised.value.errorcode == LOST
    assert count(connect, name) == 0
    conn.rollback()
    conn.setautocommit(True)
    cur.execute("INSERT INTO %s VALUES (5)" % name)
    assert count(connect, name) == 1
