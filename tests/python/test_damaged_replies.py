"""Replies damaged on their way back (by a relay between the module and the
server, after the server did what was asked) never double or drop a write:
counts that do not hold together, a row change answered without its count,
and a LOB whose lengths contradict each other end the session with -10807,
as every reply that does not hold together does. A program that follows the
guide (roll back a lost transaction, send again only the rows marked not
done) stores every row once."""

import struct

import pytest

import voredede
from relay import (MESSAGE_TYPE_EXECUTE, MESSAGE_TYPE_WRITELOB, PART_KIND_RESULTSET, PART_KIND_ROWSAFFECTED,
                   PART_KIND_UNKNOWN, PART_KIND_WRITELOBREPLY, find_part, parts)

CONNECTION_DOWN = -10807
NO_ERROR_FOR_ROW = -10511
PART_KIND_ERROR = 6
MESSAGE_TYPE_EXECUTE_DIRECT = 2
ROWS = 1000


def counts_as_unknown_kind(request, reply):
    reply[find_part(reply, PART_KIND_ROWSAFFECTED)[1]] = PART_KIND_UNKNOWN
    return reply


def count_below_minus_three(request, reply):
    # The high byte of the last row's count.
    _, _, arguments, data, _ = find_part(reply, PART_KIND_ROWSAFFECTED)
    reply[data + 4 * arguments - 1] = 0x80
    return reply


def count_of_rows_not_sent(delta):
    def change(request, reply):
        _, at, arguments, _, _ = find_part(reply, PART_KIND_ROWSAFFECTED)
        struct.pack_into("<h", reply, at + 2, arguments + delta)
        return reply

    change.__name__ = "count_of_rows_not_sent%+d" % delta
    return change


def batch_through(relay, conn, table, autocommit):
    """A new table of one INT column K, committed, and a connection through
    the relay with the auto-commit given: the table's name, the connection,
    a cursor of it and the INSERT of one row."""
    name = table("K INT")
    conn.commit()
    through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
    through.setautocommit(autocommit)
    return name, through, through.cursor(), "INSERT INTO %s VALUES (?)" % name


def stored(conn, name):
    cursor = conn.cursor()
    cursor.execute("SELECT COUNT(*) FROM %s" % name)
    return cursor.fetchone()[0]


@pytest.mark.parametrize("damage", [counts_as_unknown_kind, count_below_minus_three, count_of_rows_not_sent(-1),
                                    count_of_rows_not_sent(1 - ROWS)], ids=lambda damage: damage.__name__)
@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "transaction"])
def test_a_batch_whose_counts_are_damaged_is_stored_once(relay, conn, table, damage, autocommit):
    name, through, cursor, sql = batch_through(relay, conn, table, autocommit)
    try:
        rows = tuple((k,) for k in range(ROWS))
        relay.rewrite(MESSAGE_TYPE_EXECUTE, damage)
        with pytest.raises(voredede.Error) as damaged:
            cursor.executemany(sql, rows)
        assert damaged.value.errorcode == CONNECTION_DOWN
        assert "rows-affected count" in damaged.value.errortext
        # What the server may have stored is never marked not done; what
        # went with the transaction is.
        assert damaged.value.rowstatus == (autocommit,) * ROWS
        if not autocommit:
            with pytest.raises(voredede.Error) as lost:
                through.commit()
            assert lost.value.errorcode == CONNECTION_DOWN
            through.rollback()
        again = tuple(row for row, done in zip(rows, damaged.value.rowstatus) if not done)
        if again:
            assert cursor.executemany(sql, again) == (True,) * len(again)
        through.commit()
    finally:
        through.close()
    assert stored(conn, name) == ROWS


@pytest.mark.parametrize("damage", [counts_as_unknown_kind, count_below_minus_three])
@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "transaction"])
def test_a_batch_of_many_requests_whose_second_reply_is_damaged_is_stored_once(relay, conn, table, damage,
                                                                              autocommit):
    name = table("K INT, V VARCHAR(5000)")
    conn.commit()
    through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
    try:
        through.setautocommit(autocommit)
        cursor = through.cursor()
        sql = "INSERT INTO %s VALUES (?, ?)" % name
        rows = tuple((k, "v" * 4000) for k in range(ROWS))  # a few hundred rows a request
        replies = []

        def second(request, reply):
            replies.append(reply)
            return damage(request, reply) if len(replies) == 2 else reply

        for _ in range(ROWS):
            relay.rewrite(MESSAGE_TYPE_EXECUTE, second)
        with pytest.raises(voredede.Error) as damaged:
            cursor.executemany(sql, rows)
        assert damaged.value.errorcode == CONNECTION_DOWN
        assert len(replies) == 2
        status = damaged.value.rowstatus
        if autocommit:
            # The first two requests' rows may be stored, the rest were not sent.
            assert 0 < status.index(False) < ROWS and not any(status[status.index(False):])
        else:
            # The first request's rows went with the lost transaction too.
            assert status == (False,) * ROWS
            through.rollback()
        again = tuple(row for row, done in zip(rows, status) if not done)
        assert cursor.executemany(sql, again) == (True,) * len(again)
        through.commit()
    finally:
        through.close()
    assert stored(conn, name) == ROWS


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "transaction"])
def test_an_insert_whose_lob_goes_on_is_refused_without_its_count(relay, conn, table, autocommit):
    name = table("K INT, B BLOB")
    conn.commit()
    through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
    value = bytes(range(256)) * (3 * 4096)  # 3 MiB: the rest goes in WriteLOB requests
    try:
        through.setautocommit(autocommit)
        cursor = through.cursor()

        def counts_away(request, reply):
            find_part(reply, PART_KIND_WRITELOBREPLY)  # the LOB goes on
            return counts_as_unknown_kind(request, reply)

        relay.rewrite(MESSAGE_TYPE_EXECUTE, counts_away)
        with pytest.raises(voredede.Error) as damaged:
            cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, value))
        assert damaged.value.errorcode == CONNECTION_DOWN
        assert "has no rows-affected count" in damaged.value.errortext
        if not autocommit:
            with pytest.raises(voredede.Error) as lost:
                through.commit()
            assert lost.value.errorcode == CONNECTION_DOWN
            through.rollback()
        # Nothing went after the execute: the server still waited for the
        # value when its session ended, and stored no row.
        assert stored(through, name) == 0
        assert cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, value)) is True
        through.commit()
    finally:
        through.close()
    cursor = conn.cursor()
    cursor.execute("SELECT B FROM %s" % name)
    assert cursor.fetchone()[0] == value
    assert cursor.fetchone() is None


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "transaction"])
def test_a_deferred_count_of_unknown_kind_is_refused(relay, conn, table, autocommit):
    # With deferred LOB writing the last WriteLOB reply carries the count the
    # execute reply left to it.
    name = table("K INT, B BLOB")
    conn.commit()
    through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
    value = bytes(range(256)) * (3 * 4096)
    try:
        through.setclientinfo("DEFERRED_LOB_WRITING", "TRUE")
        through.setautocommit(autocommit)
        cursor = through.cursor()
        damaged_replies = []

        def last_count_away(request, reply):
            if not any(part[0] == PART_KIND_ROWSAFFECTED for part in parts(reply)):
                return reply
            damaged_replies.append(reply)
            return counts_as_unknown_kind(request, reply)

        for _ in range(64):
            relay.rewrite(MESSAGE_TYPE_WRITELOB, last_count_away)
        with pytest.raises(voredede.Error) as damaged:
            cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, value))
        assert len(damaged_replies) == 1
        assert damaged.value.errorcode == CONNECTION_DOWN
        assert "has no rows-affected count" in damaged.value.errortext
        through.rollback()
    finally:
        through.close()
    # Under autocommit the last piece committed the row.
    assert stored(conn, name) == (1 if autocommit else 0)


def damage_lob_length(field, length):
    """Raises the high byte of the character (field 0) or byte (field 1)
    length of the LOB descriptor whose two lengths are both `length`."""
    both = struct.pack("<QQ", length, length)

    def change(request, reply):
        at = bytes(reply).find(both)
        assert at > 0, "no LOB descriptor in the reply"
        reply[at + 8 * field + 7] = 0x01
        return reply

    return change


@pytest.mark.parametrize("uselob", [True, False], ids=["LOB", "value"])
@pytest.mark.parametrize("field", [0, 1], ids=["characters", "bytes"])
@pytest.mark.parametrize("kind, value", [("BLOB", b"\x01\x02" * 100000), ("CLOB", "ab" * 100000)], ids=["BLOB", "CLOB"])
def test_a_lob_whose_length_is_damaged_ends_the_session(relay, conn, table, uselob, field, kind, value):
    name = table("B %s" % kind)
    conn.cursor().execute("INSERT INTO %s VALUES (?)" % name, (value,))
    conn.commit()
    through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
    try:
        cursor = through.cursor()
        relay.rewrite(MESSAGE_TYPE_EXECUTE_DIRECT, damage_lob_length(field, len(value)))
        cursor.execute("SELECT B FROM %s" % name)
        with pytest.raises(voredede.Error) as damaged:
            row = cursor.fetchone(uselob)
            if uselob:
                row[0].read()
        assert damaged.value.errorcode == CONNECTION_DOWN
        assert "LOB value's lengths" in damaged.value.errortext
        # The transaction went with the session (whether the call wrote is
        # not told apart); after the rollback the next call runs on a new one.
        through.rollback()
        cursor.execute("SELECT B FROM %s" % name)
        assert cursor.fetchone()[0] == value
    finally:
        through.close()


PART_KIND_ERROR = 6
MESSAGE_TYPES_OF_LOGON = (65, 66)  # AUTHENTICATE, CONNECT


def error_text_beyond_its_part(request, reply):
    # The first entry's text length, after its code and position.
    for kind, _, _, data, _ in parts(reply):
        if kind == PART_KIND_ERROR:
            struct.pack_into("<I", reply, data + 8, 0x7FFFFFF0)
    return reply


def test_a_refused_logon_whose_entry_cannot_be_read_is_a_malformed_reply(relay):
    for message_type in MESSAGE_TYPES_OF_LOGON:
        relay.rewrite(message_type, error_text_beyond_its_part)
    with pytest.raises(voredede.Error) as refused:
        voredede.connect(relay.address, "", "SYSTEM", "not the password", None)
    # As every malformed reply of a logon: the connect fails and says why.
    assert (refused.value.errorcode, refused.value.sqlstate) == (-10709, "08001"), refused.value.errortext
    assert "Protocol error" in refused.value.errortext


SEGMENT_KIND_AT = 32 + 12  # of the first segment of a reply
SEGMENT_KIND_ERROR = 5
MESSAGE_TYPE_PREPARE = 3


def error_part_counting(small, big):
    """An error reply's error part made to count `small` entries (and `big`
    behind a small count of -1); other replies pass as they came."""

    def change(request, reply):
        if reply[SEGMENT_KIND_AT] != SEGMENT_KIND_ERROR:
            return reply
        _, at, _, _, _ = find_part(reply, PART_KIND_ERROR)
        struct.pack_into("<hi", reply, at + 2, small, big)
        return reply

    change.__name__ = "error_part_counting%d_%d" % (small, big)
    return change


def error_part_away(request, reply):
    if reply[SEGMENT_KIND_AT] == SEGMENT_KIND_ERROR:
        reply[find_part(reply, PART_KIND_ERROR)[1]] = PART_KIND_UNKNOWN
    return reply


@pytest.mark.parametrize("damage", [error_part_counting(0, 0), error_part_counting(-1, -2000000000),
                                    error_part_counting(-1, 0), error_part_away], ids=lambda damage: damage.__name__)
@pytest.mark.parametrize("statement", ["duplicate", "prepared duplicate", "not SQL"])
def test_an_error_reply_that_names_no_error_ends_the_session(relay, conn, table, damage, statement):
    name = table("K INT PRIMARY KEY")
    conn.cursor().execute("INSERT INTO %s VALUES (1)" % name)
    conn.commit()
    through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
    try:
        cursor = through.cursor()
        for message_type in (MESSAGE_TYPE_EXECUTE_DIRECT, MESSAGE_TYPE_PREPARE, MESSAGE_TYPE_EXECUTE):
            for _ in range(4):
                relay.rewrite(message_type, damage)
        with pytest.raises(voredede.Error) as damaged:
            if statement == "duplicate":
                cursor.execute("INSERT INTO %s VALUES (1)" % name)
            elif statement == "prepared duplicate":
                cursor.execute("INSERT INTO %s VALUES (?)" % name, (1,))
            else:
                cursor.execute("SELEC 1")
        assert damaged.value.errorcode == CONNECTION_DOWN, damaged.value.errortext
        assert "names no error" in damaged.value.errortext
    finally:
        through.close()
    assert stored(conn, name) == 1


ROWS_PART_KINDS = (PART_KIND_RESULTSET, 9, 66)  # classic, columnar, row-slot image


def rows_part_of_unknown_kind(request, reply):
    for kind, at, _, _, _ in parts(reply):
        if kind in ROWS_PART_KINDS:
            reply[at] = PART_KIND_UNKNOWN
            return reply
    raise AssertionError("the reply has no rows part")


@pytest.mark.parametrize("query, parameters, message_type", [
    ("SELECT K FROM %s ORDER BY K", None, MESSAGE_TYPE_EXECUTE_DIRECT),
    ("SELECT K FROM %s WHERE K >= ? ORDER BY K", (0,), MESSAGE_TYPE_EXECUTE),
    ("SELECT COUNT(*) FROM %s", None, MESSAGE_TYPE_EXECUTE_DIRECT),
], ids=["direct", "prepared", "count"])
def test_a_query_whose_rows_part_is_of_unknown_kind_ends_the_session(relay, conn, table, query, parameters,
                                                                    message_type):
    name = table("K INT")
    conn.cursor().executemany("INSERT INTO %s VALUES (?)" % name, tuple((k,) for k in range(100)))
    conn.commit()
    through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
    try:
        cursor = through.cursor()
        if parameters is not None:
            # Prepared once first, so that the damaged reply is the execute's.
            cursor.execute(query % name, parameters)
            assert len(cursor.fetchall()) == 100
        relay.rewrite(message_type, rows_part_of_unknown_kind)
        with pytest.raises(voredede.Error) as damaged:
            cursor.execute(query % name, parameters)
            cursor.fetchall()
        assert damaged.value.errorcode == CONNECTION_DOWN, damaged.value.errortext
        assert "no rows part" in damaged.value.errortext
        through.rollback()
        cursor.execute(query % name, parameters)
        assert len(cursor.fetchall()) == (1 if "COUNT" in query else 100)
    finally:
        through.close()


def lob_lengths_both(length, to):
    """Sets both lengths of the LOB descriptor whose two lengths are
    `length` to `to`."""
    both = struct.pack("<QQ", length, length)

    def change(request, reply):
        at = bytes(reply).find(both)
        assert at > 0, "no LOB descriptor in the reply"
        struct.pack_into("<QQ", reply, at, to, to)
        return reply

    return change


@pytest.mark.parametrize("kind, value", [("BLOB", b"\x01\x02" * 100000), ("CLOB", "ab" * 100000)],
                         ids=["BLOB", "CLOB"])
@pytest.mark.parametrize("to, code", [(13 * 10 ** 15, -10905), (199999, -10905), (100000, -10905),
                                      (1024, CONNECTION_DOWN)], ids=["raised", "one short", "half", "the row's"])
def test_a_lob_whose_lengths_are_damaged_alike_is_never_read_short(relay, conn, table, kind, value, to, code):
    name = table("B %s" % kind)
    conn.cursor().execute("INSERT INTO %s VALUES (?)" % name, (value,))
    conn.commit()
    through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
    try:
        cursor = through.cursor()
        relay.rewrite(MESSAGE_TYPE_EXECUTE_DIRECT, lob_lengths_both(len(value), to))
        cursor.execute("SELECT B FROM %s" % name)
        with pytest.raises(voredede.Error) as damaged:
            lob = cursor.fetchone(True)[0]
            got = lob.read()
            # What came instead of the error, for the message.
            assert False, "read %d of %d" % (len(got), len(value))
        assert damaged.value.errorcode == code, damaged.value.errortext
        through.rollback()
        cursor.execute("SELECT B FROM %s" % name)
        assert cursor.fetchone(True)[0].read() == value
    finally:
        through.close()


def locators_counted(delta):
    """The execute reply's LOB locators counted `delta` more (fewer when
    negative) than it names."""

    def change(request, reply):
        _, at, arguments, _, _ = find_part(reply, PART_KIND_WRITELOBREPLY)
        struct.pack_into("<h", reply, at + 2, max(arguments + delta, 0))
        return reply

    change.__name__ = "locators_counted%+d" % delta
    return change


def locators_away(request, reply):
    reply[find_part(reply, PART_KIND_WRITELOBREPLY)[1]] = PART_KIND_UNKNOWN
    return reply


@pytest.mark.parametrize("damage", [locators_counted(-1), locators_counted(-2), locators_away],
                         ids=lambda damage: damage.__name__)
@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "transaction"])
@pytest.mark.parametrize("many", [False, True], ids=["execute", "executemany"])
def test_an_insert_whose_lob_locators_are_damaged_ends_the_session(relay, conn, table, damage, autocommit, many):
    name = table("K INT, B BLOB, C BLOB")
    conn.commit()
    through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
    value = bytes(range(256)) * (3 * 4096)  # 3 MiB each: the rest goes in WriteLOB requests
    try:
        through.setautocommit(autocommit)
        cursor = through.cursor()
        relay.rewrite(MESSAGE_TYPE_EXECUTE, damage)
        with pytest.raises(voredede.Error) as damaged:
            if many:
                cursor.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name, [(1, value, value), (2, value, value)])
            else:
                cursor.execute("INSERT INTO %s VALUES (?, ?, ?)" % name, (1, value, value))
        assert damaged.value.errorcode == CONNECTION_DOWN, damaged.value.errortext
        assert "locators do not match" in damaged.value.errortext
        if many:
            # The reply answered the first row: under autocommit its fate is
            # unknown (the server may have stored it), in a transaction it
            # went with it; the second row never went.
            assert damaged.value.rowstatus == (autocommit, False)
        through.rollback()
        # The server still waited for the values when its session ended.
        assert stored(through, name) == 0
        assert cursor.execute("INSERT INTO %s VALUES (?, ?, ?)" % name, (1, value, value)) is True
        through.commit()
    finally:
        through.close()
    assert stored(conn, name) == 1


def count_of_a_row_without_its_error(count):
    # The second row's count, in a reply that names no error.
    def change(request, reply):
        assert not any(part[0] == PART_KIND_ERROR for part in parts(reply))
        _, _, arguments, data, _ = find_part(reply, PART_KIND_ROWSAFFECTED)
        assert arguments >= 2
        struct.pack_into("<i", reply, data + 4, count)
        return reply

    change.__name__ = "count_%d_without_its_error" % count
    return change


# Autocommit sends an array as one stream; a transaction splits it over the
# hosts its rows go to.
@pytest.mark.parametrize("count", [-3, -1])
@pytest.mark.parametrize("autocommit, rows", [(True, 3), (False, 2000)], ids=["autocommit", "split"])
def test_a_row_failed_without_its_error_raises_and_following_the_guide_stores_it_once(relay, conn, table, count,
                                                                                     autocommit, rows):
    name, through, cursor, sql = batch_through(relay, conn, table, autocommit)
    try:
        data = tuple((k,) for k in range(rows))
        relay.rewrite(MESSAGE_TYPE_EXECUTE, count_of_a_row_without_its_error(count))
        with pytest.raises(voredede.InternalError) as failed:
            cursor.executemany(sql, data)
        assert relay.rewritten == 1
        assert failed.value.args == (NO_ERROR_FOR_ROW, "No error available for given row number")
        assert failed.value.rowstatus == (True, False) + (True,) * (rows - 2)
        # The session stays open: no new one is made for the next call.
        assert through.checkconnection() is True
        # The guide: roll back, look what was stored, send what is missing.
        through.rollback()
        cursor.execute("SELECT K FROM %s" % name)
        there = {k for (k,) in cursor.fetchall()}
        missing = tuple(row for row in data if row[0] not in there)
        if missing:
            assert cursor.executemany(sql, missing) == (True,) * len(missing)
        through.commit()
        assert relay.sessions() == 1
    finally:
        through.close()
    assert stored(conn, name) == rows


def header_alone_with_var_part(length):
    # The packet header alone, its var part too short for a segment header:
    # the relay then waits for the next request, as a server would.
    def change(request, reply):
        header = bytearray(reply[:32])
        struct.pack_into("<IIh", header, 12, length, length, 1)
        return header

    change.__name__ = "header_alone_with_var_part_%d" % length
    return change


@pytest.mark.parametrize("length", [0, 23])
def test_a_reply_whose_header_cannot_be_whole_ends_the_session_at_once(relay, conn, table, length):
    from conftest import watch_for_hang

    name = table("K INT")
    conn.commit()
    through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
    try:
        through.setautocommit(True)
        cursor = through.cursor()
        relay.rewrite(MESSAGE_TYPE_EXECUTE_DIRECT, header_alone_with_var_part(length))
        # A reader that waited for the rest would wait for ever.
        watch_for_hang(60)
        with pytest.raises(voredede.OperationalError) as ended:
            cursor.execute("INSERT INTO %s VALUES (1)" % name)
        watch_for_hang()
        assert ended.value.errorcode == CONNECTION_DOWN
        # The next call runs on a new session.
        cursor.execute("SELECT COUNT(*) FROM %s" % name)
        assert cursor.fetchone()[0] == 1  # the server ran the INSERT whose reply broke
        assert relay.sessions() == 2
    finally:
        through.close()
