"""Cancel: a second thread stops the statement the connection runs."""

import threading

import pytest

import voredede

CANCELLED = 139  # the server's code for a statement cancelled by request


def test_idle_connection_has_nothing_to_cancel(conn):
    assert conn.cancel() is False
    conn.cursor().execute("SELECT 1 FROM DUMMY")


# Runs for minutes unless stopped.
LONG_COUNT = ("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 2000000000) "
              "SELECT COUNT(*) FROM R")


@pytest.mark.parametrize("state", ["held", "running"])
def test_cancel_from_second_thread_ends_the_statement(server, conn, connect, table, state):
    """The statement is held by the server, or runs (a long query)."""
    cur = conn.cursor()
    name = table("A INT")
    conn.commit()
    # Work of the transaction before the cancelled statement goes with it.
    cur.execute("INSERT INTO %s VALUES (0)" % name)
    if state == "held":
        assert server.command("hold") == "ok"
    statement = "INSERT INTO %s VALUES (1)" % name if state == "held" else LONG_COUNT
    session = conn.getproperty("CONNECTIONID")
    outcome = {}

    def run():
        try:
            cur.execute(statement)
            outcome["result"] = "returned"
        except voredede.Error as e:
            outcome["error"] = e

    worker = threading.Thread(target=run)
    worker.start()
    try:
        # Waits until the server holds or runs the statement (on its state,
        # with no time bound).
        assert int(server.command(state)) >= 0
        # The server has the request: one cancel lands, whether or not the
        # client marked its wait for the reply yet.
        assert conn.cancel() is True
    except BaseException:
        # Ends the statement however far it got, so that the join ends and
        # the failure is reported.
        server.command("release")
        connect().cursor().execute("ALTER SYSTEM CANCEL SESSION '%s'" % session)
        raise
    finally:
        worker.join()
    assert not worker.is_alive()
    assert "result" not in outcome
    assert outcome["error"].errorcode == CANCELLED
    assert outcome["error"].args[0] == CANCELLED
    assert isinstance(outcome["error"], voredede.OperationalError)
    # The connection works on; the cancelled statement's transaction was
    # rolled back with the row inserted before it.
    cur.execute("SELECT COUNT(*) FROM %s" % name)
    assert cur.fetchone() == (0,)
    assert conn.cancel() is False


def test_a_cancel_that_cannot_be_sent_raises_and_the_statement_runs_on(server, conn, table):
    """The cancel's own connection cannot be opened: not False, which says
    that nothing runs, but the reason; the held statement goes on."""
    cur = conn.cursor()
    name = table("A INT")
    conn.commit()
    assert server.command("hold") == "ok"
    outcome = {}

    def run():
        try:
            cur.execute("INSERT INTO %s VALUES (1)" % name)
            outcome["result"] = "returned"
        except voredede.Error as e:
            outcome["error"] = e

    worker = threading.Thread(target=run)
    worker.start()
    try:
        assert int(server.command("held")) >= 0
        assert server.command("listener off") == "ok"
        with pytest.raises(voredede.Error) as raised:
            conn.cancel()
        assert raised.value.errorcode == -10709
    finally:
        server.command("listener on")
        server.command("release")
        worker.join()
    assert outcome == {"result": "returned"}
    cur.execute("SELECT COUNT(*) FROM %s" % name)
    assert cur.fetchone() == (1,)
    conn.rollback()
