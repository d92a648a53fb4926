"""Zero characters in the strings the module hands on. The library reads SQL
texts, logon names, connect properties, client information and property
keys only up to a zero character, so such a text is refused before anything
is sent, never run or used cut short; a parameter value is data and travels
whole."""

import pytest

import voredede
from conftest import PASSWORD, USER

EXECUTE_DIRECT, PREPARE, EXECUTE = 2, 3, 13
CUT = (0, "Operation(query) must not contain a null character")


def sent(server):
    return [server.request_count(t) for t in (EXECUTE_DIRECT, PREPARE, EXECUTE)]


def column(cursor, sql):
    cursor.execute(sql)
    values = []
    row = cursor.fetchone()
    while row is not None:
        values.append(row[0])
        row = cursor.fetchone()
    return values


# Cut at its zero character, each statement would delete every row.
STATEMENTS = [
    ("execute str", lambda c, t: c.execute("DELETE FROM %s\0 WHERE I = 1" % t)),
    ("execute non-ASCII str", lambda c, t: c.execute("DELETE FROM %s\0 WHERE I = 1 -- \u00e9" % t)),
    ("execute bytes", lambda c, t: c.execute(b"DELETE FROM %s\0 WHERE I = 1" % t.encode())),
    ("execute with parameters", lambda c, t: c.execute("DELETE FROM %s\0 WHERE I = ?" % t, (1,))),
    ("executemany of texts", lambda c, t: c.executemany(("DELETE FROM %s WHERE I = 2" % t,
                                                         "DELETE FROM %s\0 WHERE I = 1" % t))),
    ("executemany of bytes", lambda c, t: c.executemany((b"DELETE FROM %s\0 WHERE I = 1" % t.encode(),))),
    ("executemany of rows", lambda c, t: c.executemany("DELETE FROM %s\0 WHERE I = ?" % t, ((1,), (2,)))),
    ("callproc", lambda c, t: c.callproc("DELETE FROM %s\0 WHERE I = 1" % t)),
    ("callproc with parameters", lambda c, t: c.callproc("DELETE FROM %s\0 WHERE I = ?" % t, (1,))),
]


@pytest.mark.parametrize("call", [s[1] for s in STATEMENTS], ids=[s[0] for s in STATEMENTS])
def test_statement_with_a_zero_character_is_refused_before_it_is_sent(server, cursor, table, call):
    name = table("I INT")
    cursor.executemany("INSERT INTO %s VALUES (?)" % name, ((1,), (2,), (3,)))
    before = sent(server)
    with pytest.raises(voredede.Error) as raised:
        call(cursor, name)
    assert raised.value.args == CUT
    assert sent(server) == before
    assert column(cursor, "SELECT I FROM %s ORDER BY I" % name) == [1, 2, 3]


@pytest.mark.parametrize("user,password,text", [
    (USER, PASSWORD + "\0x", "'password' argument must not contain a null character."),
    (USER.encode(), PASSWORD.encode() + b"\0x", "'password' argument must not contain a null character."),
    (USER + "\0x", PASSWORD, "'user' argument must not contain a null character."),
    (b"\0" + USER.encode(), PASSWORD.encode(), "'user' argument must not contain a null character."),
])
def test_logon_name_with_a_zero_character_is_refused(connect, user, password, text):
    # Cut short, each would log on as the user the server knows.
    with pytest.raises(voredede.Error) as raised:
        connect(user, password)
    assert raised.value.args == (0, text)


@pytest.mark.parametrize("address,database", [(True, False), (False, True)])
def test_address_or_database_with_a_zero_character_is_refused(server, address, database):
    with pytest.raises(ValueError, match="embedded null character"):
        voredede.connect("127.0.0.1:%d" % server.ports[0] + ("\0x" if address else ""),
                         b"\0x" if database else "", USER, PASSWORD, None)


@pytest.mark.parametrize("value", ["ab\0cd", b"ab\0cd", bytearray(b"\0")])
def test_client_information_with_a_zero_character_is_refused(conn, value):
    with pytest.raises(voredede.Error) as raised:
        conn.setclientinfo("APPLICATION", value)
    assert raised.value.args == (0, "The value must not contain a null character")
    conn.setclientinfo("APPLICATION", "whole")


AUTHENTICATE = 65

# Cut at its zero character, each key or value would be another one, and the
# connection would open with a setting nobody asked for.
PROPERTIES = [
    ({"ENCRYPT\0X": "0"}, voredede.InterfaceError, (0, "Invalid connect property key 'ENCRYPT\\x00X'")),
    ({b"\0": "0"}, voredede.InterfaceError, (0, "Invalid connect property key b'\\x00'")),
    ({"ENCRYPT": "0\0x"}, voredede.InterfaceError, (0, "connect property ENCRYPT holds a null character")),
    ({"encrypt": b"1\0"}, voredede.InterfaceError, (0, "connect property ENCRYPT holds a null character")),
]


@pytest.mark.parametrize("properties,kind,args", PROPERTIES, ids=range(len(PROPERTIES)))
def test_connect_property_with_a_zero_character_is_refused_before_logon(server, properties, kind, args):
    before = server.request_count(AUTHENTICATE)
    with pytest.raises(kind) as raised:
        voredede.connect("127.0.0.1:%d" % server.ports[0], "", USER, PASSWORD, properties)
    assert type(raised.value) is kind
    assert raised.value.args == args
    assert server.request_count(AUTHENTICATE) == before


# Cut short, each key names a key the connection knows.
KEYS = [
    ("setclientinfo str", lambda c: c.setclientinfo("APPLICATION\0X", "v")),
    ("setclientinfo bytes", lambda c: c.setclientinfo(b"APPLICATION\0", "v")),
    ("getproperty str", lambda c: c.getproperty("CONNECTIONID\0X")),
    ("getproperty bytes", lambda c: c.getproperty(b"CONNECTIONID\0")),
]


@pytest.mark.parametrize("call", [k[1] for k in KEYS], ids=[k[0] for k in KEYS])
def test_key_with_a_zero_character_is_refused(server, conn, call):
    before = sent(server)
    with pytest.raises(voredede.Error) as raised:
        call(conn)
    assert raised.value.args == (0, "The key must be ASCII")
    assert sent(server) == before
    # The connection serves on.
    assert column(conn.cursor(), "SELECT 1 FROM DUMMY") == [1]


# (column type, value given, value fetched)
VALUES = [
    ("VARCHAR(20)", "a\0b", "a\0b"),
    ("VARCHAR(20)", b"a\0b", "a\0b"),
    ("NVARCHAR(20)", "\0\xe9\0", "\0\xe9\0"),
    ("VARBINARY(20)", b"\0a\0", b"\0a\0"),
    ("VARBINARY(20)", bytearray(b"a\0"), b"a\0"),
    ("CLOB", "x\0" * 700, "x\0" * 700),
    ("NCLOB", "\0\U0001F600" * 700, "\0\U0001F600" * 700),
    ("BLOB", b"\0\1" * 700, b"\0\1" * 700),
]


@pytest.mark.parametrize("type_,given,expected", VALUES, ids=range(len(VALUES)))
def test_parameter_value_with_zero_characters_travels_whole(cursor, table, type_, given, expected):
    name = table("I INT, V %s" % type_)
    cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, given))
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, ((2, given), (3, given)))
    assert column(cursor, "SELECT V FROM %s ORDER BY I" % name) == [expected] * 3


# A text with a zero character inside is no number, date or time: the whole
# text reaches the server (where the client passes it on as text, its field
# is given: type STRING, one-byte length, every byte), which refuses it
# rather than reading its start.
TEXTS_THAT_ARE_NO_VALUE = [
    ("INTEGER", "12\x003", "1D0431320033"),
    ("INTEGER", b"12\x003", "1D0431320033"),
    ("BIGINT", "7\x00", "1D023700"),
    ("DOUBLE", "1.5\x002", "1D05312E350032"),
    ("DECIMAL(10,2)", "1.5\x007", "1D05312E350037"),
    ("DECIMAL", "2\x00", "1D023200"),
    ("DATE", "2020-01-01\x00x", None),
    ("TIMESTAMP", "2020-01-01 00:00:00\x00junk", None),
]


@pytest.mark.parametrize("type_,given,field", TEXTS_THAT_ARE_NO_VALUE, ids=range(len(TEXTS_THAT_ARE_NO_VALUE)))
def test_text_with_a_zero_character_is_no_value_of_another_type(server, cursor, table, type_, given, field):
    name = table("I INT, V %s" % type_)
    with pytest.raises(voredede.Error):
        cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, given))
    if field is not None:
        assert field in server.command("lastrequest").upper()
    assert column(cursor, "SELECT COUNT(*) FROM %s" % name) == [0]
