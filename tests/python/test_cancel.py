"""Cancel: a second thread stops the statement the connection runs."""

import threading

import voredede

CANCELLED = 139  # the server's code for a statement cancelled by request


def test_idle_connection_has_nothing_to_cancel(conn):
    assert conn.cancel() is False
    conn.cursor().execute("SELECT 1 FROM DUMMY")


def test_cancel_from_second_thread_ends_held_execute(server, conn, table):
    cur = conn.cursor()
    name = table("A INT")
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
        # Waits until the server holds the INSERT (on its state, with no
        # time bound).
        assert int(server.command("held")) >= 0
        # The server has the request; until the client waits for the reply
        # there is nothing to cancel yet, and cancel says so. A round trip
        # that never gets to wait for the reply shows as a test that does
        # not end.
        cancelled = conn.cancel()
        while not cancelled:
            cancelled = conn.cancel()
        assert cancelled
    except BaseException:
        server.command("release")  # lets the held INSERT go, so the join ends
        raise
    finally:
        worker.join()
    assert not worker.is_alive()
    assert "result" not in outcome
    assert outcome["error"].errorcode == CANCELLED
    assert outcome["error"].args[0] == CANCELLED
    assert isinstance(outcome["error"], voredede.OperationalError)
    # The connection works on, and the cancelled INSERT left no row.
    cur.execute("SELECT COUNT(*) FROM %s" % name)
    assert cur.fetchone() == (0,)
    assert conn.cancel() is False
