"""A session the server drops comes back with the connection's settings: the
new session is in the connection's schema and at its isolation level before
any statement runs on it, autocommit stays as it was, and a row is written
once, by the statement that reports it written."""

import pytest

import voredede


def rows(cursor, query):
    cursor.execute(query)
    found = []
    row = cursor.fetchone()
    while row is not None:
        found.append(tuple(row))
        row = cursor.fetchone()
    return found


def sent_on_newest_session(server):
    """The SQL texts the newest session of the server received, in order."""
    answer = server.command("sessionsql")
    return answer.split(" | ") if answer else []


@pytest.mark.parametrize("warning", [False, True], ids=["plain", "connect-warning"])
def test_a_dropped_session_comes_back_in_its_schema_isolation_and_autocommit(server, connect, warning):
    table = "RECONNECTED_%s" % ("WARNING" if warning else "PLAIN")
    admin = connect()
    admin.setautocommit(True)  # each of its reads sees what is committed by then
    admin.cursor().execute("CREATE TABLE %s (A INT)" % table)
    admin.commit()
    conn = connect(properties={"CURRENTSCHEMA": "S1"})
    assert sent_on_newest_session(server) == ["SET SCHEMA S1"]
    conn.setautocommit(False)
    cur = conn.cursor()
    # The server announces the level in its reply; the connection keeps it.
    assert server.command("isolationreply 3") == "ok"
    cur.execute("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE")
    dropper = connect()
    try:
        if warning:
            assert server.command("connectwarning on") == "ok"
        dropper.cursor().execute("ALTER SYSTEM DISCONNECT SESSION '%s'" % conn.getproperty("CONNECTIONID"))

        # The INSERT meets the dropped session: it fails, and wrote nothing.
        with pytest.raises(voredede.Error) as raised:
            cur.execute("INSERT INTO %s VALUES (1)" % table)
        assert raised.value.errorcode in (-10108, -10807)
        # After -10807 the INSERT may have written in the transaction the
        # session took: nothing more runs in it until the rollback.
        conn.rollback()

        cur.execute("INSERT INTO %s VALUES (2)" % table)
        assert sent_on_newest_session(server) == [
            "SET SCHEMA S1",
            "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE",
            "INSERT INTO %s VALUES (2)" % table,
        ]
    finally:
        assert server.command("connectwarning off") == "ok"
    assert conn.getautocommit() is False
    check = admin.cursor()
    assert rows(check, "SELECT A FROM %s" % table) == []  # not committed yet
    conn.commit()
    assert rows(check, "SELECT A FROM %s" % table) == [(2,)]


def one_row_written(connect, table, insert, autocommit):
    """Makes `table` and a connection in `autocommit` that wrote row 1 with
    `insert(cur, value)` (so prepared on its first session, when it takes a
    parameter), committed. Gives the admin connection (auto-commit on), the
    connection and its cursor."""
    admin = connect()
    admin.setautocommit(True)
    admin.cursor().execute("CREATE TABLE %s (A INT)" % table)
    conn = connect()
    conn.setautocommit(autocommit)
    cur = conn.cursor()
    insert(cur, 1)
    if not autocommit:
        conn.commit()
    return admin, conn, cur


def insert_while_the_server_is_away(server, connect, table, insert):
    """Writes row 1 with `insert(cur, value)`, auto-commit on; then, with the
    server not listening, drops the session: the next insert meets the loss
    (-10807) and the one after finds no server (-10821). Gives the admin
    connection and the cursor, the server listening again."""
    admin, conn, cur = one_row_written(connect, table, insert, autocommit=True)
    dropper = connect()
    assert server.command("listener off") == "ok"
    try:
        dropper.cursor().execute("ALTER SYSTEM DISCONNECT SESSION '%s'" % conn.getproperty("CONNECTIONID"))
        for expected in (-10807, -10821):
            with pytest.raises(voredede.Error) as raised:
                insert(cur, 2)
            assert raised.value.errorcode == expected, str(raised.value)
    finally:
        assert server.command("listener on") == "ok"
    return admin, cur


def insert_as(form, table):
    """An insert of one value into `table`, run as a text (`direct`) or with
    a parameter (`prepared`)."""
    if form == "direct":
        return lambda cur, value: cur.execute("INSERT INTO %s VALUES (%d)" % (table, value))
    return lambda cur, value: cur.execute("INSERT INTO %s VALUES (?)" % table, (value,))


@pytest.mark.parametrize("form", ["direct", "prepared"])
def test_an_execute_runs_on_the_session_a_failed_reconnect_left_to_open(server, connect, form):
    """An execute once the server is back opens the session and is sent on
    it, auto-commit on, as a call that met the loss unsent is: it is written
    once, a text and a prepared statement (cursor.execute with parameters)
    alike."""
    table = "RECONNECTED_%s" % form.upper()
    insert = insert_as(form, table)
    admin, cur = insert_while_the_server_is_away(server, connect, table, insert)
    insert(cur, 3)
    check = admin.cursor()
    assert sorted(rows(check, "SELECT A FROM %s" % table)) == [(1,), (3,)]
    insert(cur, 4)
    assert sorted(rows(check, "SELECT A FROM %s" % table)) == [(1,), (3,), (4,)]


@pytest.mark.parametrize("form", ["direct", "prepared"])
def test_an_insert_meeting_an_idle_drop_before_any_write(server, connect, form):
    """Auto-commit off, nothing written yet: the session dropped while idle
    took whatever the INSERT that meets the loss did. With parameters its kind
    is known, so it is sent again on the new session and stored once at the
    commit; as a text it may be DDL, which the server may have committed, so
    it raises -10807 and the transaction counts as lost until rollback()."""
    table = "IDLE_DROP_%s" % form.upper()
    insert = insert_as(form, table)
    admin, conn, cur = one_row_written(connect, table, insert, autocommit=False)
    assert rows(cur, "SELECT COUNT(*) FROM %s" % table) == [(1,)]  # a read: nothing written
    admin.cursor().execute("ALTER SYSTEM DISCONNECT SESSION '%s'" % conn.getproperty("CONNECTIONID"))
    check = admin.cursor()
    if form == "direct":
        with pytest.raises(voredede.Error) as raised:
            insert(cur, 2)
        assert raised.value.errorcode == -10807, str(raised.value)
        with pytest.raises(voredede.Error) as raised:
            conn.commit()
        assert raised.value.errorcode == -10807, str(raised.value)
        conn.rollback()
        assert rows(check, "SELECT A FROM %s" % table) == [(1,)]
        return
    insert(cur, 2)
    assert rows(check, "SELECT A FROM %s" % table) == [(1,)]  # not committed yet
    conn.commit()
    assert sorted(rows(check, "SELECT A FROM %s" % table)) == [(1,), (2,)]


@pytest.mark.parametrize("form", ["direct", "prepared"])
def test_after_a_failed_reconnect_outside_autocommit_the_first_execute_runs(server, connect, form):
    """Auto-commit off: the rollback meets the loss while the server is away,
    and the first execute once it is back runs on the session it opens, a
    text and a prepared statement alike."""
    table = "AWAY_NO_AUTOCOMMIT_%s" % form.upper()
    insert = insert_as(form, table)
    admin, conn, cur = one_row_written(connect, table, insert, autocommit=False)
    assert server.command("listener off") == "ok"
    try:
        admin.cursor().execute("ALTER SYSTEM DISCONNECT SESSION '%s'" % conn.getproperty("CONNECTIONID"))
        with pytest.raises(voredede.Error) as raised:
            conn.rollback()
        assert raised.value.errorcode == -10807, str(raised.value)
        with pytest.raises(voredede.Error) as raised:
            insert(cur, 2)
        assert raised.value.errorcode == -10821, str(raised.value)
    finally:
        assert server.command("listener on") == "ok"
    insert(cur, 3)
    check = admin.cursor()
    assert rows(check, "SELECT A FROM %s" % table) == [(1,)]  # not committed yet
    conn.commit()
    assert sorted(rows(check, "SELECT A FROM %s" % table)) == [(1,), (3,)]


def test_an_insert_whose_prepare_reply_names_a_query_is_not_written_twice(server, connect):
    """A prepare reply naming a SELECT without describing a column would make
    the INSERT pass for a query, which is sent again when its reply is lost
    after the server ran it. The prepare is refused, and nothing is written."""
    admin = connect()
    admin.setautocommit(True)
    admin.cursor().execute("CREATE TABLE KIND_CHECKED (A INT)")
    conn = connect(properties={"RECONNECT": "1"})
    conn.setautocommit(True)
    assert server.command("preparekind 5") == "ok"
    assert server.command("loseexecutereply 1") == "ok"
    try:
        with pytest.raises(voredede.Error) as raised:
            conn.cursor().execute("INSERT INTO KIND_CHECKED VALUES (?)", (1,))
        assert raised.value.errorcode == -10807
        assert "describes no column" in str(raised.value)
    finally:
        assert server.command("preparekind off") == "ok"
        assert server.command("loseexecutereply 0") == "ok"
    assert rows(admin.cursor(), "SELECT A FROM KIND_CHECKED") == []
    conn.cursor().execute("INSERT INTO KIND_CHECKED VALUES (?)", (2,))
    assert rows(admin.cursor(), "SELECT A FROM KIND_CHECKED") == [(2,)]


@pytest.mark.parametrize("kind", [8, 9, 1, 0], ids=["call", "call-with-result", "ddl", "nil"])
def test_an_insert_answered_as_another_kind_than_its_prepare_named_is_refused_and_not_sent_again(
        server, connect, kind):
    """A prepare reply naming a call, DDL or no kind makes the INSERT's own
    Execute reply one of another kind: it is refused, and the INSERT, which
    the server ran, is not sent again."""
    table = "KIND_NAMED_%d" % kind
    admin = connect()
    admin.setautocommit(True)
    admin.cursor().execute("CREATE TABLE %s (A INT)" % table)
    conn = connect(properties={"RECONNECT": "1"})
    conn.setautocommit(True)
    assert server.command("preparekind %d" % kind) == "ok"
    try:
        with pytest.raises(voredede.Error) as raised:
            conn.cursor().execute("INSERT INTO %s VALUES (?)" % table, (1,))
        assert raised.value.errorcode == -10807
        assert "another kind of statement" in str(raised.value)
    finally:
        assert server.command("preparekind off") == "ok"
    assert rows(admin.cursor(), "SELECT A FROM %s" % table) == [(1,)]
