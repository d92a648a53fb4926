"""Dates and times against the test server at the data format levels that
change their wire types: 0 (legacy DATE, TIME and TIMESTAMP fields only),
1 (TIMESTAMP and SECONDDATE as integers), 3 (DATE and TIME as integers too)
and the module's default. Values go in as datetime objects and as text, the
stored text is read back as VARCHAR, and fetchone gives the value again."""

import datetime

import pytest

import voredede
from conftest import PASSWORD, USER
from testserver import TestServer

D, T, TS = datetime.date, datetime.time, datetime.datetime

# The level asked for by DATAFORMATSUPPORT (None: the module's default), and
# the level the connection reports.
LEVELS = [("0", "0"), ("1", "1"), ("3", "3"), (None, "6")]


@pytest.fixture(scope="module")
def legacy_server():
    """A server that offers level 0 alone: no client can ask for less than 1."""
    with TestServer(args=["--data-format", "0"]) as running:
        yield running


@pytest.fixture(params=LEVELS, ids=lambda level: "level-%s" % (level[0] or "default"))
def at_level(request, server, legacy_server):
    """(level, cursor) of a connection at that level."""
    asked, reported = request.param
    port = (legacy_server if asked == "0" else server).ports[0]
    properties = {"DATAFORMATSUPPORT": asked} if asked not in (None, "0") else None
    conn = voredede.connect("127.0.0.1:%d" % port, "", USER, PASSWORD, properties)
    assert conn.getproperty("DATAFORMATSUPPORT") == reported
    yield int(reported), conn.cursor()
    conn.close()


_tables = [0]


def new_table(cursor, columns):
    _tables[0] += 1
    name = "DT%d" % _tables[0]
    cursor.execute("CREATE TABLE %s (%s)" % (name, columns))
    return name


def stored_and_fetched(cursor, name):
    cursor.execute("SELECT V || '' FROM %s" % name)
    (stored,) = cursor.fetchone()
    cursor.execute("SELECT V FROM %s" % name)
    (fetched,) = cursor.fetchone()
    assert cursor.fetchone() is None
    return stored, fetched


# (column type, value bound, text stored, value fetched) at levels 1 and up;
# a TIMESTAMP at level 0 keeps milliseconds, the legacy field's precision.
CASES = [
    ("DATE", D.min, "0001-01-01", D.min),
    ("DATE", D.max, "9999-12-31", D.max),
    ("DATE", D(1582, 10, 4), "1582-10-04", D(1582, 10, 4)),
    ("DATE", D(1582, 10, 15), "1582-10-15", D(1582, 10, 15)),
    ("DATE", TS(2024, 2, 29, 13, 14, 15, 123456), "2024-02-29", D(2024, 2, 29)),
    ("DATE", "2024-02-29", "2024-02-29", D(2024, 2, 29)),
    ("DATE", b"2024-02-29", "2024-02-29", D(2024, 2, 29)),
    ("DATE", "'2024-02-29'", "2024-02-29", D(2024, 2, 29)),
    ("DATE", "{d '2024-02-29'}", "2024-02-29", D(2024, 2, 29)),
    ("DATE", "20240229", "2024-02-29", D(2024, 2, 29)),
    ("DATE", b"20240229  ", "2024-02-29", D(2024, 2, 29)),
    ("DATE", "2024-02-29   ", "2024-02-29", D(2024, 2, 29)),
    ("DATE", None, None, None),
    ("TIME", T.min, "00:00:00", T.min),
    ("TIME", T.max, "23:59:59", T(23, 59, 59)),
    ("TIME", T(12, 34, 56, 789), "12:34:56", T(12, 34, 56)),
    ("TIME", TS(2024, 2, 29, 13, 14, 15, 123456), "13:14:15", T(13, 14, 15)),
    ("TIME", "12:34:56", "12:34:56", T(12, 34, 56)),
    ("TIME", b"12:34:56", "12:34:56", T(12, 34, 56)),
    ("TIME", "'12:34:56'", "12:34:56", T(12, 34, 56)),
    ("TIME", "{t '12:34:56'}", "12:34:56", T(12, 34, 56)),
    ("TIME", "123456", "12:34:56", T(12, 34, 56)),
    ("TIME", b"12:34:56  ", "12:34:56", T(12, 34, 56)),
    ("TIME", None, None, None),
    ("TIMESTAMP", TS.min, "0001-01-01 00:00:00.0000000", TS.min),
    ("TIMESTAMP", TS.max, "9999-12-31 23:59:59.9999990", TS.max),
    ("TIMESTAMP", TS(1582, 10, 4), "1582-10-04 00:00:00.0000000", TS(1582, 10, 4)),
    ("TIMESTAMP", TS(1582, 10, 15, 1, 2, 3), "1582-10-15 01:02:03.0000000", TS(1582, 10, 15, 1, 2, 3)),
    ("TIMESTAMP", TS(2024, 2, 29, 13, 14, 15, 123456), "2024-02-29 13:14:15.1234560",
     TS(2024, 2, 29, 13, 14, 15, 123456)),
    ("TIMESTAMP", D(2024, 2, 29), "2024-02-29 00:00:00.0000000", TS(2024, 2, 29)),
    ("TIMESTAMP", "2024-02-29 13:14:15.123456", "2024-02-29 13:14:15.1234560",
     TS(2024, 2, 29, 13, 14, 15, 123456)),
    ("TIMESTAMP", b"2024-02-29 13:14:15.1234567", "2024-02-29 13:14:15.1234567",
     TS(2024, 2, 29, 13, 14, 15, 123456)),
    ("TIMESTAMP", "'2024-02-29 13:14:15.5'", "2024-02-29 13:14:15.5000000", TS(2024, 2, 29, 13, 14, 15, 500000)),
    ("TIMESTAMP", "{ts '2024-02-29 13:14:15'}", "2024-02-29 13:14:15.0000000", TS(2024, 2, 29, 13, 14, 15)),
    # Kuvo digits: the timestamp writer keeps milliseconds at every level.
    ("TIMESTAMP", "20240229131415123456", "2024-02-29 13:14:15.1230000", TS(2024, 2, 29, 13, 14, 15, 123000)),
    ("TIMESTAMP", "20240229", "2024-02-29 00:00:00.0000000", TS(2024, 2, 29)),
    ("TIMESTAMP", b"2024-02-29 13:14:15  ", "2024-02-29 13:14:15.0000000", TS(2024, 2, 29, 13, 14, 15)),
    ("TIMESTAMP", None, None, None),
    ("SECONDDATE", TS.min, "0001-01-01 00:00:00", TS.min),
    ("SECONDDATE", TS.max, "9999-12-31 23:59:59", TS(9999, 12, 31, 23, 59, 59)),
    ("SECONDDATE", TS(1582, 10, 4), "1582-10-04 00:00:00", TS(1582, 10, 4)),
    ("SECONDDATE", TS(1582, 10, 15, 1, 2, 3), "1582-10-15 01:02:03", TS(1582, 10, 15, 1, 2, 3)),
    ("SECONDDATE", TS(2024, 2, 29, 13, 14, 15, 999999), "2024-02-29 13:14:15", TS(2024, 2, 29, 13, 14, 15)),
    ("SECONDDATE", D(2024, 2, 29), "2024-02-29 00:00:00", TS(2024, 2, 29)),
    ("SECONDDATE", "2024-02-29 13:14:15", "2024-02-29 13:14:15", TS(2024, 2, 29, 13, 14, 15)),
    ("SECONDDATE", b"2024-02-29 13:14:15.9", "2024-02-29 13:14:15", TS(2024, 2, 29, 13, 14, 15)),
    ("SECONDDATE", "{ts '2024-02-29 13:14:15'}", "2024-02-29 13:14:15", TS(2024, 2, 29, 13, 14, 15)),
    ("SECONDDATE", "20240229131415", "2024-02-29 13:14:15", TS(2024, 2, 29, 13, 14, 15)),
    ("SECONDDATE", None, None, None),
]


def at_legacy_precision(column, stored, fetched):
    if column != "TIMESTAMP" or stored is None:
        return stored, fetched
    return stored[:23] + "0000", fetched.replace(microsecond=fetched.microsecond // 1000 * 1000)


@pytest.mark.parametrize("column,given,stored,fetched", CASES, ids=["%s-%r" % c[:2] for c in CASES])
def test_value_round_trip(at_level, column, given, stored, fetched):
    level, cursor = at_level
    if level == 0:
        stored, fetched = at_legacy_precision(column, stored, fetched)
    name = new_table(cursor, "V %s" % column)
    assert cursor.execute("INSERT INTO %s VALUES (?)" % name, (given,)) is True
    assert stored_and_fetched(cursor, name) == (stored, fetched)


def test_description_names_the_legacy_types(at_level):
    _, cursor = at_level
    name = new_table(cursor, "D DATE, T TIME, S TIMESTAMP, SD SECONDDATE")
    cursor.execute("SELECT D, T, S, SD FROM %s" % name)
    assert [d[1] for d in cursor.description()] == [14, 15, 16, 16]


ILLEGAL = {"DATE": (-10411, "Illegal DATE value for parameter/column (2)"),
           "TIME": (-10412, "Illegal TIME value for parameter/column (2)"),
           "TIMESTAMP": (-10413, "Illegal TIMESTAMP value for parameter/column (2)"),
           "SECONDDATE": (-10413, "Illegal TIMESTAMP value for parameter/column (2)")}
MALFORMED = [
    ("DATE", "2024-02-30"),
    ("DATE", "2024-13-01"),
    ("DATE", "'2024-13-01'"),  # the quoted forms are validated too
    ("DATE", "{d '2024-00-10'}"),
    ("DATE", "2024022"),
    ("DATE", "   "),
    ("DATE", b"no date"),
    ("TIME", "25:00:00"),
    ("TIME", "12:60:00"),
    ("TIME", "'24:00:00'"),
    ("TIME", "1234567"),
    ("TIMESTAMP", "2024-02-30 00:00:00"),
    ("TIMESTAMP", "2024-02-29 24:00:00"),
    ("TIMESTAMP", "{TS '2024-01-15 12:30:45'}"),
    ("TIMESTAMP", b"2024-01-15T12:30:45"),
    ("SECONDDATE", "2024-02-29 25:00:00"),
]


@pytest.mark.parametrize("column,text", MALFORMED, ids=["%s-%r" % c for c in MALFORMED])
def test_malformed_text_is_refused(at_level, column, text):
    _, cursor = at_level
    name = new_table(cursor, "K INT, V %s" % column)
    with pytest.raises(voredede.Error) as raised:
        cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, text))
    assert raised.value.args == ILLEGAL[column]
    cursor.execute("SELECT COUNT(*) FROM %s" % name)
    assert cursor.fetchone() == (0,)


# Bytes for a date or time are UTF-8 text, read strictly: bytes that are no
# UTF-8 are refused as text that does not convert (an overlong "5", C0 B5,
# is no digit, nor is a surrogate half), before the value is parsed; UTF-8
# that is no date is refused as such.
NOT_UTF8 = [
    ("DATE", b"2024-01-1\xc0\xb5"),
    ("DATE", b"2024-01-1\xe0\x80\xb5"),
    ("DATE", b"2024-01-15\xed\xa0\x80"),
    ("DATE", b"2024-01-15\xff"),
    ("TIME", b"12:00:0\xc0\xb5"),
    ("TIMESTAMP", b"2024-01-15 12:00:0\xc0\xb5"),
    ("SECONDDATE", b"2024-01-15\xc0\xa0"),
]


@pytest.mark.parametrize("column,text", NOT_UTF8, ids=["%s-%r" % c for c in NOT_UTF8])
def test_bytes_that_are_no_utf8_are_refused(at_level, column, text):
    _, cursor = at_level
    name = new_table(cursor, "K INT, V %s" % column)
    with pytest.raises(voredede.DataError) as raised:
        cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, text))
    assert raised.value.args == (-10408, "Character conversion failed")
    with pytest.raises(voredede.DataError) as raised:
        cursor.execute("INSERT INTO %s VALUES (?, ?)" % name, (1, b"2024-01-1\xc3\xa9"))
    assert raised.value.args == ILLEGAL[column]
    cursor.execute("SELECT COUNT(*) FROM %s" % name)
    assert cursor.fetchone() == (0,)


@pytest.mark.parametrize("column", ["TIMESTAMP", "SECONDDATE"])
def test_leap_second_of_the_last_day_is_refused(at_level, column):
    # 9999-12-31 23:59:60 is the instant after the last one any type holds:
    # the integer types refuse it in the client, the legacy field at the
    # server, and nothing is stored.
    level, cursor = at_level
    name = new_table(cursor, "V %s" % column)
    with pytest.raises(voredede.Error) as raised:
        cursor.execute("INSERT INTO %s VALUES (?)" % name, ("9999-12-31 23:59:60",))
    if level == 0:
        assert raised.value.args == (266, "invalid date or time field of type 16")
    else:
        assert raised.value.args == (-10413, "Illegal TIMESTAMP value for parameter/column (1)")
    cursor.execute("SELECT COUNT(*) FROM %s" % name)
    assert cursor.fetchone() == (0,)


@pytest.mark.parametrize("column,given,text", [
    ("VARCHAR(40)", D(2024, 2, 29), "2024-02-29"),
    ("VARCHAR(40)", T(1, 2, 3, 4), "01:02:03"),
    ("VARCHAR(40)", TS(2024, 2, 29, 1, 2, 3, 456789), "2024-02-29 01:02:03.456789000"),
    ("NVARCHAR(40)", D.min, "0001-01-01"),
    ("NVARCHAR(40)", TS.max, "9999-12-31 23:59:59.999999000"),
])
def test_datetime_into_character_column_arrives_as_text(cursor, table, column, given, text):
    name = table("V %s" % column)
    cursor.execute("INSERT INTO %s VALUES (?)" % name, (given,))
    cursor.execute("SELECT V FROM %s" % name)
    assert cursor.fetchone() == (text,)


# INOUT_DATETIME hands back D and S a day later, T a second later, and the
# text of what arrived.
INOUT = [
    ((D(2024, 2, 28), T(23, 59, 59), TS(2024, 2, 28, 13, 14, 15, 123456)),
     (D(2024, 2, 29), T(0, 0), TS(2024, 2, 29, 13, 14, 15, 123456)),
     "2024-02-28|23:59:59|2024-02-28 13:14:15.1234560"),
    ((D(1582, 10, 15), T.min, TS.min),
     (D(1582, 10, 16), T(0, 0, 1), TS(1, 1, 2)),
     "1582-10-15|00:00:00|0001-01-01 00:00:00.0000000"),
    # A datetime is a date; a time loses its microseconds.
    ((TS(2024, 1, 1, 5, 6, 7), T(1, 2, 3, 999), TS(9999, 12, 30, 23, 59, 59)),
     (D(2024, 1, 2), T(1, 2, 4), TS(9999, 12, 31, 23, 59, 59)),
     "2024-01-01|01:02:03|9999-12-30 23:59:59.0000000"),
    ((None, None, None), (None, None, None), "NULL|NULL|NULL"),
]


@pytest.mark.parametrize("given,returned,arrived", INOUT, ids=[str(i) for i in range(len(INOUT))])
def test_inout_date_time_timestamp(at_level, given, returned, arrived):
    level, cursor = at_level
    if level == 0 and returned[2] is not None:
        arrived = arrived[:-4] + "0000"
        returned = returned[:2] + (returned[2].replace(microsecond=returned[2].microsecond // 1000 * 1000),)
    assert cursor.callproc("CALL INOUT_DATETIME(?, ?, ?, ?)", given + (None,)) == returned + (arrived,)


@pytest.mark.parametrize("given,message", [
    (("2024-01-01", T.min, TS.min), "INOUT parameter(1) must be python date obejct"),
    ((D.min, TS.min, TS.min), "INOUT parameter(2) must be python time obejct"),
    ((D.min, b"00:00:00", TS.min), "INOUT parameter(2) must be python time obejct"),
    ((D.min, T.min, D.min), "INOUT parameter(3) must be python timestamp obejct"),
])
def test_inout_refuses_other_types(cursor, given, message):
    with pytest.raises(voredede.Error) as raised:
        cursor.callproc("CALL INOUT_DATETIME(?, ?, ?, ?)", given + (None,))
    assert raised.value.args == (0, message)


# What a value Python cannot hold gives: the library's error for an illegal
# value of the column's kind, raised as DataError with its SQL state, the
# same whether the value is bound as text or read back.
REFUSED = object()
ILLEGAL_OF = {"DATE": "DATE", "TIME": "TIME", "TIMESTAMP": "TIMESTAMP", "SECONDDATE": "TIMESTAMP"}
CODE_OF = {"DATE": -10411, "TIME": -10412, "TIMESTAMP": -10413}


def illegal(column, n):
    kind = ILLEGAL_OF[column]
    return (CODE_OF[kind], "Illegal %s value for parameter/column (%d)" % (kind, n))


def assert_refused(raised, column, n):
    assert isinstance(raised.value, voredede.DataError)
    assert raised.value.args == illegal(column, n)
    assert raised.value.sqlstate == "22007"


# Stored texts whose value Python cannot hold: what binding the text gives
# (REFUSED; STORED; or the server's refusal, its args) and what fetchone and an OUT parameter give
# for the stored text. Only the legacy fields of level 0 carry a year 0 or a
# day the month lacks; the end of the day reaches every level, and so do the
# days only the Julian calendar has (29 February of 100 ... 1500 but not of
# 400, 800, 1200). A zero date (year, month or day 0) is no date: None.
STORED = object()
UNHOLDABLE = [
    ("DATE", "0000-00-00", REFUSED, None, LEVELS[:1]),
    ("DATE", "0000-01-01", (266, "invalid date or time field of type 14"), None, LEVELS[:1]),
    ("DATE", "2024-02-30", REFUSED, REFUSED, LEVELS[:1]),
    ("TIMESTAMP", "0000-01-01 00:00:00", (266, "invalid date or time field of type 16"), None, LEVELS[:1]),
    ("TIMESTAMP", "2024-02-29 24:00:00", REFUSED, TS(2024, 3, 1), LEVELS),  # the same instant
    ("TIMESTAMP", "9999-12-31 24:00:00", REFUSED, REFUSED, LEVELS[:1]),
    ("SECONDDATE", "0000-01-01 00:00:00", (266, "invalid date or time field of type 16"), None,
     LEVELS[:1]),
    ("TIME", "24:00:00", REFUSED, REFUSED, LEVELS),
    ("DATE", "1500-02-29", REFUSED, REFUSED, LEVELS),
    ("DATE", "0100-02-29", REFUSED, REFUSED, LEVELS),
    ("DATE", "1200-02-29", STORED, D(1200, 2, 29), LEVELS),
    ("TIMESTAMP", "1500-02-29 13:14:15", REFUSED, REFUSED, LEVELS),
    ("TIMESTAMP", "0900-02-29 00:00:00", REFUSED, REFUSED, LEVELS),
    ("SECONDDATE", "1500-02-29 13:14:15", REFUSED, REFUSED, LEVELS),
]
UNHOLDABLE_AT_LEVELS = [(level,) + case[:4] for case in UNHOLDABLE for level in case[4]]


@pytest.mark.parametrize("at_level,column,text,bound,fetched", UNHOLDABLE_AT_LEVELS, indirect=["at_level"],
                         ids=["level-%s-%s-%s" % (c[0][0] or "default", c[1], c[2]) for c in UNHOLDABLE_AT_LEVELS])
def test_value_python_cannot_hold(at_level, column, text, bound, fetched):
    _, cursor = at_level
    name = new_table(cursor, "V %s" % column)
    if bound is REFUSED:
        with pytest.raises(voredede.DataError) as raised:
            cursor.execute("INSERT INTO %s VALUES (?)" % name, (text,))
        assert_refused(raised, column, 1)
    elif bound is STORED:
        cursor.execute("INSERT INTO %s VALUES (?)" % name, (text,))
    else:
        with pytest.raises(voredede.Error) as raised:
            cursor.execute("INSERT INTO %s VALUES (?)" % name, (text,))
        assert raised.value.args == bound
    cursor.execute("DELETE FROM %s" % name)
    cursor.execute("INSERT INTO %s VALUES ('%s')" % (name, text))
    cursor.execute("SELECT V FROM %s" % name)
    if fetched is REFUSED:
        with pytest.raises(voredede.DataError) as raised:
            cursor.fetchone()
        assert_refused(raised, column, 1)
    else:
        assert cursor.fetchone() == (fetched,)
    if column == "SECONDDATE":
        return
    # The same text as an OUT parameter (DATE 4, TIME 5, TIMESTAMP 6).
    slot = {"DATE": 0, "TIME": 1, "TIMESTAMP": 2}[column]
    texts = [None, None, None]
    texts[slot] = text
    call = "CALL OUT_DATETIME_OF_TEXT(?, ?, ?, ?, ?, ?)"
    if fetched is REFUSED:
        with pytest.raises(voredede.DataError) as raised:
            cursor.callproc(call, tuple(texts) + (None, None, None))
        assert_refused(raised, column, 4 + slot)
    else:
        assert cursor.callproc(call, tuple(texts) + (None, None, None))[3 + slot] == fetched


# The ten days the calendar skips, written in SQL text, are stored as the
# days they become, and read so in every type at every level.
@pytest.mark.parametrize("day", [5, 10, 14])
def test_a_skipped_day_in_sql_text_reads_as_the_day_it_becomes(at_level, day):
    _, cursor = at_level
    name = new_table(cursor, "D DATE, S TIMESTAMP, C SECONDDATE")
    cursor.execute("INSERT INTO %s VALUES ('1582-10-%02d', '1582-10-%02d 23:59:59.999', '1582-10-%02d 01:02:03')"
                   % (name, day, day, day))
    cursor.execute("SELECT D, S, C FROM %s" % name)
    assert cursor.fetchone() == (D(1582, 10, day + 10), TS(1582, 10, day + 10, 23, 59, 59, 999000),
                                 TS(1582, 10, day + 10, 1, 2, 3))


def refused_before_storing(cursor, column, given, error, args, many=True):
    """Binding `given` for a `column` raises `error` with `args`, in execute
    and in executemany, and no row is stored; returns the table."""
    name = new_table(cursor, "V %s" % column)
    with pytest.raises(error) as raised:
        cursor.execute("INSERT INTO %s VALUES (?)" % name, (given,))
    assert raised.value.args == args
    if many:
        with pytest.raises(error) as raised:
            cursor.executemany("INSERT INTO %s VALUES (?)" % name, ((None,), (given,)))
        assert raised.value.args == args
    cursor.execute("SELECT COUNT(*) FROM %s" % name)
    assert cursor.fetchone() == (0,)
    return name


# A date's or time's integer on the wire counts days or seconds from the
# format's own origin; an int or bool would be stored as some other day, so
# it is refused at every level before anything is sent.
@pytest.mark.parametrize("column", ["DATE", "TIME", "TIMESTAMP", "SECONDDATE"])
@pytest.mark.parametrize("given", [True, False, 0, 1, 1700000000, -1])
def test_int_for_a_date_or_time_is_refused(at_level, column, given):
    _, cursor = at_level
    refused_before_storing(cursor, column, given, voredede.Error, (0, "Invalid parameter [1]"))


# Times the library refuses itself, with the error the module gives the end
# of the day.
LIBRARY_REFUSED_TIMES = ["25:00:00", "24:00:01", "241", "24:0", "abc", "{t '24:00:00'}"]


# The end of the day and the leap second are stored as 24:00:00, a time no
# fetch can give back as a Python time: the module refuses them at bind, in
# every spelling the library reads as that time, with the code a time it
# refuses has, and stores nothing.
@pytest.mark.parametrize("given", ["24:00:00", "23:59:60", b"24:00:00", " 24:00:00.000 ", "240000", "235960",
                                   "2400", "24:00", "24:0:0", "24", b"24", " 24 ", "\t24", "24:0000", "2400:00",
                                   "24000.5", "24:00:0.", "24:00:00.\t", "23:59:60.999", "2359:60"]
                         + LIBRARY_REFUSED_TIMES)
def test_end_of_day_time_is_refused_at_bind(at_level, given):
    _, cursor = at_level
    # A batch the library refuses stores the rows before the refused one.
    name = refused_before_storing(cursor, "TIME", given, voredede.DataError,
                                  (-10412, "Illegal TIME value for parameter/column (1)"),
                                  many=given not in LIBRARY_REFUSED_TIMES)
    cursor.execute("INSERT INTO %s VALUES (?)" % name, ("23:59:59",))
    cursor.execute("SELECT V FROM %s" % name)
    assert cursor.fetchone() == (T(23, 59, 59),)
