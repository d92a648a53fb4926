"""What the loopback server answers for long columns and large values: the
lengths cursor.description() reports, the refusal of a value longer than
its character or binary column, and rows larger than a reply packet, which
are fetched whole in every result layout."""

import pytest

import voredede

TOO_LARGE = 414
MIB = 1 << 20

DESCRIBED = [
    # (declared type, type code, length reported); the metadata's length has
    # 16 signed bits, so longer columns report 32767
    ("CHAR(10)", 8, 10),
    ("NCHAR(3)", 10, 3),
    ("BINARY", 12, 1),
    ("BINARY(4)", 12, 4),
    ("VARCHAR", 9, 5000),
    ("VARCHAR(32767)", 9, 32767),
    ("VARCHAR(32768)", 9, 32767),
    ("VARCHAR(50000)", 9, 32767),
    ("NVARCHAR(3000000)", 11, 32767),
    ("VARBINARY(100000)", 13, 32767),
]


@pytest.mark.parametrize("declared,code,length", DESCRIBED, ids=[c[0] for c in DESCRIBED])
def test_description_reports_the_length_the_metadata_carries(cursor, table, declared, code, length):
    name = table("V %s" % declared)
    cursor.execute("SELECT V FROM %s" % name)
    # type code, display size, internal size, precision
    assert cursor.description()[0][1:5] == (code, length, length, length)


BOUNDS = [
    # (declared type, the longest value it takes, one a unit longer)
    ("CHAR(3)", u"abc", u"abcd"),
    ("CHAR", u"c", u"cc"),
    ("NCHAR(2)", u"\u00e4\u20ac", u"\u00e4\u20acx"),
    ("BINARY(2)", b"\x00\xff", b"\x00\xff\x01"),
    ("BINARY", b"\x07", b"\x07\x07"),
    ("VARBINARY(3)", b"ab\x00", b"ab\x00c"),
    ("VARBINARY(40000)", b"v" * 40000, b"v" * 40001),
]


def literal(value):
    if isinstance(value, bytes):
        return "X'%s'" % value.hex()
    return u"'%s'" % value


def test_text_in_a_binary_column_keeps_its_bytes(cursor, table):
    # Digits written as text are bytes, not a number: '007' is not 7 and
    # '0.50' is 4 bytes, too long for BINARY(3) rather than 0.5.
    name = table("K INT, V BINARY(3), W VARBINARY(4)")
    cursor.execute("INSERT INTO %s VALUES (1, '007', '1.50')" % name)
    with pytest.raises(voredede.Error) as refused:
        cursor.execute("INSERT INTO %s VALUES (2, '0.50', NULL)" % name)
    assert refused.value.errorcode == TOO_LARGE
    cursor.execute("SELECT V, W FROM %s ORDER BY K" % name)
    assert [cursor.fetchone() for _ in range(2)] == [(b"007", b"1.50"), None]


def assert_refused_beyond_the_length(cursor, table, declared, longest, too_long):
    """The longest value is stored, bound or written in the text; one unit
    more is refused on INSERT and UPDATE, and the row keeps its value. The
    name of the table made."""
    name = table("K INT, V %s" % declared)
    cursor.execute(u"INSERT INTO %s VALUES (1, %s)" % (name, literal(longest)))
    cursor.execute("INSERT INTO %s VALUES (2, ?)" % name, (longest,))
    for sql, values in [
        (u"INSERT INTO %s VALUES (3, %s)" % (name, literal(too_long)), None),
        ("INSERT INTO %s VALUES (3, ?)" % name, (too_long,)),
        (u"UPDATE %s SET V = %s WHERE K = 1" % (name, literal(too_long)), None),
        ("UPDATE %s SET V = ? WHERE K = 2" % name, (too_long,)),
    ]:
        with pytest.raises(voredede.Error) as refused:
            if values is None:
                cursor.execute(sql)
            else:
                cursor.execute(sql, values)
        assert refused.value.errorcode == TOO_LARGE, sql
    cursor.execute("SELECT K, V FROM %s ORDER BY K" % name)
    assert [cursor.fetchone() for _ in range(3)] == [(1, longest), (2, longest), None]
    return name


@pytest.mark.parametrize("declared,longest,too_long", BOUNDS, ids=[c[0] for c in BOUNDS])
def test_values_beyond_the_column_length_are_refused(cursor, table, declared, longest, too_long):
    # Characters count in a character column, bytes in a binary one.
    assert_refused_beyond_the_length(cursor, table, declared, longest, too_long)


def large_values(kind):
    """Rows 1 to 6: small values around ones larger than the 1 MiB packet."""
    if kind == "VARBINARY":
        big = [bytes(range(256)) * (MIB // 256) + b"+", bytes(range(255, -1, -1)) * (3 * MIB // 256)]
        small = [b"\x00", b"s", b""]
    else:
        # NVARCHAR: three CESU-8 bytes a character
        char = u"\u20ac" if kind == "NVARCHAR" else u"v"
        big = [char * (MIB + 1), u"w" + char * (3 * MIB)]
        small = [u"a", u"\u00e4", u""]
    return [small[0], big[0], small[1], small[2], big[1], small[0]]


LAYOUTS = [
    # (name, connect properties)
    ("classic", None),
    ("columnar", {"COLUMNARRESULT": "1"}),
    ("row-slot", {"ROWSLOTIMAGERESULT": "1"}),
]


@pytest.mark.parametrize("name,properties", LAYOUTS, ids=[layout[0] for layout in LAYOUTS])
@pytest.mark.parametrize("kind", ["VARCHAR", "NVARCHAR", "VARBINARY"])
def test_rows_larger_than_a_packet_are_fetched_whole(connect, name, properties, kind):
    cursor = connect(properties=properties).cursor()
    table = "LARGE_%s_%s" % (kind, name.replace("-", "_").upper())
    values = large_values(kind)
    cursor.execute("CREATE TABLE %s (K INT, V %s(4000000))" % (table, kind))
    for k, value in enumerate(values, 1):
        cursor.execute("INSERT INTO %s VALUES (?, ?)" % table, (k, value))
    for size in (1, 2, 32):
        cursor.setfetchsize(size)
        cursor.execute("SELECT K, V FROM %s ORDER BY K" % table)
        fetched = [cursor.fetchone() for _ in range(len(values) + 1)]
        assert fetched[-1] is None, size
        assert [row[0] for row in fetched[:-1]] == list(range(1, len(values) + 1)), size
        for row, value in zip(fetched, values):
            assert row[1] == value, (size, row[0])


def test_a_scrollable_cursor_reaches_a_row_larger_than_a_packet(connect):
    cursor = connect(properties={"SCROLLABLERESULT": "1"}).cursor()
    values = large_values("VARCHAR")
    cursor.execute("CREATE TABLE LARGE_SCROLLED (K INT, V VARCHAR(4000000))")
    for k, value in enumerate(values, 1):
        cursor.execute("INSERT INTO LARGE_SCROLLED VALUES (?, ?)", (k, value))
    cursor.execute("SELECT K, V FROM LARGE_SCROLLED ORDER BY K", scrollable=True)
    for k in (5, 2, 1, 6, 2):
        assert cursor.absolute(k) is True
        assert cursor.fetchone() == (k, values[k - 1]), k


def test_an_expression_larger_than_a_packet_is_fetched_whole(cursor):
    cursor.execute("SELECT zeroblob(%d), 'after'" % (2 * MIB))
    assert cursor.fetchone() == (b"\x00" * (2 * MIB), "after")
    assert cursor.fetchone() is None


def test_a_value_written_in_the_text_comes_back_whole(connect):
    # A value the server builds from the SQL text, larger than a packet,
    # comes back as it was stored.
    cursor = connect().cursor()
    cursor.execute("CREATE TABLE LARGE_TEXT (K INT, V VARCHAR(4000000))")
    cursor.execute("INSERT INTO LARGE_TEXT VALUES (1, replace(hex(zeroblob(%d)), '0', 'z'))" % MIB)
    cursor.execute("SELECT K, length(V), V FROM LARGE_TEXT")
    assert cursor.fetchone() == (1, 2 * MIB, u"z" * (2 * MIB))
