"""A str holding a surrogate code point (a lone half, as "\\ud800" or the
"\\udcff" that surrogateescape decoding leaves for a byte) has no UTF-8 or
UTF-16 form: every call that would send it raises a voredede.Error before
anything goes to the server, as the library refuses the same text given as
UTF-8, and the cursor and connection go on. Characters beyond U+FFFF and
at the edges of the surrogate range are text like any other."""

import datetime
import decimal

import pytest

import voredede

# Message types of requests that would carry the text.
EXECUTE_DIRECT, PREPARE, EXECUTE, WRITE_LOB, FIND_LOB, AUTHENTICATE, CONNECT = 2, 3, 13, 17, 18, 65, 66
SENDING = (EXECUTE_DIRECT, EXECUTE, WRITE_LOB, FIND_LOB, AUTHENTICATE, CONNECT)

LONE = {"high half": "a\ud800b", "escaped byte": b"caf\xff".decode("utf-8", "surrogateescape")}


def parameter(number):
    """What a parameter's value gets: the failed conversion of that parameter."""
    return voredede.DataError, (-10427, "Conversion of character parameter (%d) failed with return code 2" % number), \
        "22018"


# Text the library reads as a whole: a date's or time's, a LOB's, a logon or client value.
TEXT = voredede.DataError, (-10408, "Character conversion failed"), "22021"
STATEMENT = voredede.InterfaceError, (0, "Operation(query) must not contain a lone surrogate"), None
PATTERN = voredede.InterfaceError, (0, "Couldn't convert pattern into utf16_le object"), None


class Context:
    def __init__(self, server, connect, conn, cursor, table):
        self.server = server
        self.connect = connect
        self.conn = conn
        self.cursor = cursor
        self.table = table
        self.name = None

    def rows(self, sql):
        self.cursor.execute(sql)
        return self.cursor.fetchall()


# Column, what a lone surrogate for it raises, and a value it takes with
# what reads back.
COLUMNS = [
    ("NVARCHAR(20)", parameter(1), "ok", "ok"),
    ("VARCHAR(20)", parameter(1), "ok", "ok"),
    ("ALPHANUM(20)", parameter(1), "ok", "ok"),
    ("SHORTTEXT(20)", parameter(1), "ok", "ok"),
    ("NCLOB", TEXT, "ok", "ok"),
    ("CLOB", TEXT, "ok", "ok"),
    ("BLOB", TEXT, b"ok", b"ok"),
    ("DATE", TEXT, "2024-01-15", datetime.date(2024, 1, 15)),
    ("TIME", TEXT, "12:00:01", datetime.time(12, 0, 1)),
    ("TIMESTAMP", TEXT, "2024-01-15 12:00:01", datetime.datetime(2024, 1, 15, 12, 0, 1)),
    ("SECONDDATE", TEXT, "2024-01-15 12:00:01", datetime.datetime(2024, 1, 15, 12, 0, 1)),
    ("DECIMAL(10,2)", parameter(1), "1.5", decimal.Decimal("1.5")),
    ("INTEGER", parameter(1), "7", 7),
    ("VARBINARY(10)", parameter(1), b"ok", b"ok"),
]

# How the rows go: alone, after a good row, and last of a batch long enough
# to go in slices (every row is looked at before the first slice goes).
BATCHES = {
    "execute": lambda cursor, sql, lone, good: cursor.execute(sql, (lone,)),
    "executemany": lambda cursor, sql, lone, good: cursor.executemany(sql, ((good,), (lone,))),
    "executemany long": lambda cursor, sql, lone, good: cursor.executemany(sql, ((good,),) * 5000 + ((lone,),)),
}


def column_case(column, expected, good, back, batch):
    def setup(ctx):
        ctx.name = ctx.table("V %s" % column)

    def act(ctx, lone):
        BATCHES[batch](ctx.cursor, "INSERT INTO %s VALUES (?)" % ctx.name, lone, good)

    def after(ctx):
        assert ctx.rows("SELECT COUNT(*) FROM %s" % ctx.name) == [(0,)]
        ctx.cursor.execute("INSERT INTO %s VALUES (?)" % ctx.name, (good,))
        assert ctx.rows("SELECT V FROM %s" % ctx.name) == [(back,)]

    return pytest.param(setup, act, expected, after, id="%s %s" % (batch, column))


def call_case(name, sql, given, expected, again, back):
    def act(ctx, lone):
        ctx.cursor.callproc(sql, tuple(lone if v is LONE else v for v in given))

    def after(ctx):
        assert ctx.cursor.callproc(sql, again) == back

    return pytest.param(lambda ctx: None, act, expected, after, id="callproc " + name)


STATEMENTS = {
    "execute": lambda cursor, sql: cursor.execute(sql),
    "execute with parameters": lambda cursor, sql: cursor.execute(sql + " WHERE 1 = ?", (1,)),
    "executemany of texts": lambda cursor, sql: cursor.executemany(("DELETE FROM DUMMY WHERE 1 = 0", sql)),
    "executemany": lambda cursor, sql: cursor.executemany(sql + " WHERE 1 = ?", ((1,),)),
    "callproc": lambda cursor, sql: cursor.callproc(sql),
}


def statement_case(how):
    def act(ctx, lone):
        STATEMENTS[how](ctx.cursor, "SELECT '%s' FROM DUMMY" % lone)

    def after(ctx):
        assert ctx.rows("SELECT 'ok' FROM DUMMY") == [("ok",)]

    return pytest.param(lambda ctx: None, act, STATEMENT, after, id="statement text, " + how)


def lob_case(column, what):
    def setup(ctx):
        ctx.name = ctx.table("K INT, V %s" % column)
        if what == "write":
            ctx.lob = voredede.LOB()
            ctx.cursor.execute("INSERT INTO %s VALUES (?, ?)" % ctx.name, (1, ctx.lob))
        else:
            ctx.cursor.execute("INSERT INTO %s VALUES (1, 'hello')" % ctx.name)
            ctx.cursor.execute("SELECT V FROM %s" % ctx.name)
            (ctx.lob,) = ctx.cursor.fetchone(uselob=1)

    def act(ctx, lone):
        if what == "write":
            ctx.lob.write(lone)
        else:
            ctx.lob.find(lone, 1, 1)

    def after(ctx):
        if what == "write":
            # The bytes the text took: UTF-16 for an NCLOB, UTF-8 for a CLOB.
            assert ctx.lob.write("ok") == (4 if column == "NCLOB" else 2)
            assert ctx.lob.close() is None
            assert ctx.rows("SELECT V FROM %s" % ctx.name) == [("ok",)]
        else:
            assert ctx.lob.find("llo", 3, 1) == 3

    return pytest.param(setup, act, TEXT if what == "write" else PATTERN, after, id="LOB %s %s" % (what, column))


def connect_case(name, argument):
    def act(ctx, lone):
        given = {"address": "127.0.0.1:%d" % ctx.server.ports[0], "database": "", "user": "SYSTEM",
                 "password": "Manager1", "properties": None}
        given.update(argument(given, lone))
        voredede.connect(given["address"], given["database"], given["user"], given["password"],
                         given["properties"])

    def after(ctx):
        cursor = ctx.connect().cursor()
        cursor.execute("SELECT 1 FROM DUMMY")
        assert cursor.fetchone() == (1,)

    return pytest.param(lambda ctx: None, act, TEXT, after, id="connect " + name)


def client_info_case():
    def act(ctx, lone):
        ctx.conn.setclientinfo("APPLICATION", lone)

    def after(ctx):
        ctx.conn.setclientinfo("APPLICATION", "ok")
        assert ctx.rows("SELECT 1 FROM DUMMY") == [(1,)]

    return pytest.param(lambda ctx: None, act, TEXT, after, id="setclientinfo")


CASES = (
    [column_case(c, e, g, b, batch) for c, e, g, b in COLUMNS for batch in BATCHES]
    + [
        call_case("IN NVARCHAR", "CALL OUT_DATETIME_OF_TEXT(?, ?, ?, ?, ?, ?)",
                  (LONE, "12:00:00", "2024-01-15 12:00:00", None, None, None), parameter(1),
                  ("2024-01-15", "12:00:00", "2024-01-15 12:00:00", None, None, None),
                  ("2024-01-15", "12:00:00", "2024-01-15 12:00:00", datetime.date(2024, 1, 15),
                   datetime.time(12, 0), datetime.datetime(2024, 1, 15, 12, 0))),
        call_case("INOUT NVARCHAR", "CALL INOUT_TEXT(?, ?, ?)", (LONE, "b", "c"), parameter(1), ("a", "b", "c"),
                  ("a!", "b!", "c!")),
        call_case("INOUT VARCHAR", "CALL INOUT_TEXT(?, ?, ?)", ("a", LONE, "c"), parameter(2), ("a", "b", "c"),
                  ("a!", "b!", "c!")),
        call_case("INOUT NCLOB", "CALL INOUT_TEXT(?, ?, ?)", ("a", "b", LONE), TEXT, ("a", "b", "c"),
                  ("a!", "b!", "c!")),
    ]
    + [statement_case(how) for how in STATEMENTS]
    + [lob_case(column, what) for column in ("NCLOB", "CLOB") for what in ("write", "find")]
    + [
        client_info_case(),
        connect_case("database", lambda given, lone: {"database": lone}),
        connect_case("address", lambda given, lone: {"address": given["address"] + lone}),
        connect_case("property value", lambda given, lone: {"properties": {"APPLICATION": lone}}),
        connect_case("user", lambda given, lone: {"user": "SY" + lone}),
        connect_case("password", lambda given, lone: {"password": "Man" + lone}),
    ]
)


@pytest.mark.parametrize("lone", sorted(LONE))
@pytest.mark.parametrize("setup,act,expected,after", CASES)
def test_text_without_utf8_form_is_refused_before_anything_is_sent(server, connect, conn, cursor, table, setup, act,
                                                                   expected, after, lone):
    ctx = Context(server, connect, conn, cursor, table)
    setup(ctx)
    # The statement text itself: not even its prepare goes.
    watched = SENDING + ((PREPARE,) if expected is STATEMENT else ())
    before = [server.request_count(t) for t in watched]
    cls, args, sqlstate = expected
    with pytest.raises(voredede.Error) as raised:
        act(ctx, LONE[lone])
    assert type(raised.value) is cls
    assert (raised.value.args, raised.value.sqlstate) == (args, sqlstate)
    assert [server.request_count(t) for t in watched] == before
    after(ctx)


@pytest.mark.parametrize("value", [bytearray(b"ab\xed\xa0\x80cd"), memoryview(b"ab\xc0\xafcd"), bytearray(b"ab\xed")],
                         ids=["lone half", "overlong", "cut"])
def test_a_client_info_buffer_that_is_no_cesu8_is_refused_not_cut(conn, value):
    with pytest.raises(voredede.DataError) as refused:
        conn.setclientinfo("APPLICATION", value)
    assert (refused.value.errorcode, refused.value.errortext) == (-10408, "Character conversion failed")
    conn.setclientinfo("APPLICATION", bytearray(b"ok \xed\xa0\xbd\xed\xb8\x80"))  # a pair is a character
    cursor = conn.cursor()
    cursor.execute("SELECT 1 FROM DUMMY")
    assert cursor.fetchone() == (1,)
