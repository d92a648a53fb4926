"""The interpreter lock is released while a request waits for its reply."""

import threading

import voredede


def test_two_connections_wait_at_once(server, connect):
    cursors = [connect().cursor() for _ in range(2)]
    # The server holds each statement until both have arrived; a call that
    # kept the lock while waiting would let only one arrive, and would hang
    # but for the server's bound (30 s), after which "gathered" tells.
    assert server.command("gather 2 30000") == "ok"
    errors = []

    def run(cur):
        try:
            cur.execute("SELECT 1 FROM DUMMY")
        except voredede.Error as e:
            errors.append(e)

    threads = [threading.Thread(target=run, args=(c,)) for c in cursors]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert server.command("gathered") == "2"
