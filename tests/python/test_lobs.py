"""LOB columns: values of every kind inserted with execute and fetched
whole, and read, searched and closed through LOB objects (uselob).

Sizes and positions of CLOBs and NCLOBs count UTF-16 code units: a
character above U+FFFF counts two."""

import pytest

import voredede

INLINE = 1024  # the most bytes of a LOB value the test server puts in a row
MIB = 1024 * 1024
SIZES = [0, 1, INLINE, INLINE + 1, MIB + 1]
KINDS = {"BLOB": "B", "CLOB": "C", "NCLOB": "N"}
FLAVOURS = ["bytes", "bytearray", "memoryview", "ascii", "accented", "pairs"]
GRINNING = "\U0001F600"


def units(text):
    """The UTF-16 code units of a text."""
    return len(text.encode("utf-16-le")) // 2


def unit_slice(text, start, count):
    """count code units of text from the 0-based unit start."""
    return text.encode("utf-16-le")[2 * start:2 * (start + count)].decode("utf-16-le")


def value_of(kind, flavour, size):
    """(value given, value expected back) of size units, or None where the
    kind takes no such value."""
    if flavour in ("bytes", "bytearray", "memoryview"):
        if kind == "BLOB":
            raw = bytes((i * 7 + 3) % 256 for i in range(min(size, 65536))) * (size // 65536 + 1)
            raw = raw[:size]
            expected = raw
        else:
            raw = (b"LOB text " * (size // 9 + 1))[:size]
            expected = raw.decode("ascii")
        given = {"bytes": raw, "bytearray": bytearray(raw), "memoryview": memoryview(raw)}[flavour]
        return given, expected
    if kind == "BLOB":
        return None
    if flavour == "ascii":
        text = ("plain text " * (size // 11 + 1))[:size]
    elif flavour == "accented":
        text = ("àéîõü ÄÖÜ ß " * (size // 12 + 1))[:size]
    else:
        # Pairs from the first unit on; an odd size ends in one ASCII letter.
        text = GRINNING * (size // 2) + "z" * (size % 2)
    assert units(text) == size
    return text, text


CASES = [(kind, flavour, size) for kind in KINDS for flavour in FLAVOURS for size in SIZES
         if value_of(kind, flavour, 0) is not None]


@pytest.fixture(scope="module")
def lobs(server):
    """A connection with a table of one column per LOB kind; each case
    inserts its own row."""
    conn = voredede.connect("127.0.0.1:%d" % server.ports[0], "", "SYSTEM", "Manager1", None)
    # Rows affected by an execute whose LOB data goes on in WriteLOB
    # requests come with the last of them.
    conn.setclientinfo("DEFERRED_LOB_WRITING", "TRUE")
    conn.cursor().execute("CREATE TABLE LOBS (ID INT, B BLOB, C CLOB, N NCLOB)")
    rows = iter(range(1, 1 << 30))
    yield conn, rows
    conn.close()


def insert(conn, rows, kind, value):
    row = next(rows)
    cur = conn.cursor()
    assert cur.execute("INSERT INTO LOBS (ID, %s) VALUES (?, ?)" % KINDS[kind], (row, value)) is True
    assert cur.get_rows_affected() == 1
    return row


def select(conn, kind, row):
    cur = conn.cursor()
    cur.execute("SELECT %s FROM LOBS WHERE ID = ?" % KINDS[kind], (row,))
    return cur


def read_all(lob, step):
    pieces = []
    piece = lob.read(step)
    while piece is not None:
        pieces.append(piece)
        piece = lob.read(step)
    return pieces


@pytest.mark.parametrize("kind,flavour,size", CASES, ids=["%s-%s-%d" % c for c in CASES])
def test_value_fetched_whole_and_through_lob(lobs, kind, flavour, size):
    conn, rows = lobs
    given, expected = value_of(kind, flavour, size)
    row = insert(conn, rows, kind, given)

    cur = select(conn, kind, row)
    fetched = cur.fetchone()
    assert type(fetched[0]) is type(expected)
    assert fetched[0] == expected
    assert cur.fetchone() is None

    cur = select(conn, kind, row)
    (lob,) = cur.fetchone(uselob=1)
    assert isinstance(lob, voredede.LOB)
    empty = b"" if kind == "BLOB" else ""
    assert lob.read() == (expected if size else None)
    if kind == "BLOB":
        assert lob.read(4, 3) == (expected[2:6] or None)
    else:
        assert lob.read(4, 3) == (unit_slice(expected, 2, 4) or None)
    # A read from position 1 sets the position; reads of 1000 go on from there.
    first = lob.read(1000, 1)
    pieces = [first] if first is not None else []
    pieces += read_all(lob, 1000)
    assert empty.join(pieces) == expected
    if kind != "BLOB":
        assert all(units(p) <= 1000 for p in pieces)
    assert lob.close() is None
    with pytest.raises(voredede.Error) as raised:
        lob.read()
    assert raised.value.args == (0, "LOB is not bound to a Cursor object.")


@pytest.mark.parametrize("kind,given,expected", [
    ("BLOB", b"\x00\x01" * (32 * MIB), b"\x00\x01" * (32 * MIB)),
    ("CLOB", "64 MiB " * (64 * MIB // 7) + "x" * (64 * MIB % 7), None),
    ("NCLOB", "é\U0001F600ab" * (16 * MIB), None),
], ids=["BLOB", "CLOB", "NCLOB"])
def test_64_mib_value_fetched_whole(lobs, kind, given, expected):
    conn, rows = lobs
    expected = given if expected is None else expected
    row = insert(conn, rows, kind, given)
    cur = select(conn, kind, row)
    (value,) = cur.fetchone()
    assert type(value) is type(expected)
    assert len(value) == len(expected)
    assert value == expected


# Texts of each width a str can have, and the characters at the edges of
# those widths and of the surrogate range: each comes back equal (a str
# made wider than its widest character would compare unequal).
EDGE_TEXTS = ["abc", "\x7f\x80", "caf\xe9\xff", "\u0100z", "\ud7ff\ue000\uffff", "\ufeffbom",
              "\U00010000", "\U0010ffff" + "a" * 9, "a\xe9\u20ac" + GRINNING + "b", GRINNING + "\x00" + GRINNING]


@pytest.mark.parametrize("kind", ["CLOB", "NCLOB"])
@pytest.mark.parametrize("text", EDGE_TEXTS, ids=range(len(EDGE_TEXTS)))
def test_texts_of_every_width_fetched_equal(lobs, kind, text):
    conn, rows = lobs
    row = insert(conn, rows, kind, text)
    assert select(conn, kind, row).fetchone() == (text,)
    (lob,) = select(conn, kind, row).fetchone(uselob=1)
    assert lob.read() == text


# A surrogate half alone is no text: written as raw CESU-8 it is refused,
# nothing stored. A value that holds one all the same (the server stores a
# cast hexadecimal literal as it is) fails to read as a DataError that names
# its column: the read refuses the units the interpreter's UTF-16 decoder
# would fail on.
@pytest.mark.parametrize("raw,units", [
    (b"ab\xed\xa0\x80cd", b"a\0b\0\x00\xd8c\0d\0"),
    (b"\xed\xb0\x80", b"\x00\xdc"),
    (b"\xed\xa0\x80\xed\xa0\x80\xed\xb0\x80", b"\x00\xd8\x00\xd8\x00\xdc"),
], ids=["high-alone", "low-first", "two-highs"])
def test_nclob_with_a_lone_surrogate_fails_to_decode(lobs, raw, units):
    conn, rows = lobs
    row = next(rows)
    lob = voredede.LOB()
    # The refused piece cuts the value: its close refuses too, and under
    # autocommit that ends the statement, nothing stored.
    conn.setautocommit(True)
    try:
        conn.cursor().execute("INSERT INTO LOBS (ID, N) VALUES (?, ?)", (row, lob))
        with pytest.raises(voredede.Error) as refused:
            lob.write(raw)
        assert refused.value.args == (-10408, "Character conversion failed")
        with pytest.raises(voredede.Error) as refused:
            lob.close()
        assert refused.value.args == (-10408, "Character conversion failed")
    finally:
        conn.setautocommit(False)
    counter = conn.cursor()
    counter.execute("SELECT COUNT(*) FROM LOBS WHERE ID = %d" % row)
    assert counter.fetchone() == (0,)
    conn.cursor().execute("INSERT INTO LOBS (ID, N) VALUES (%d, CAST(X'%s' AS TEXT))" % (row, raw.hex()))
    with pytest.raises(UnicodeDecodeError):
        units.decode("utf-16-le")
    not_decoded = (-10427, "Conversion of parameter/column (1) from data type NCLOB to UCS2 (LE) failed")
    with pytest.raises(voredede.DataError) as raised:
        select(conn, "NCLOB", row).fetchone()
    assert raised.value.args == not_decoded
    (lob,) = select(conn, "NCLOB", row).fetchone(uselob=1)
    with pytest.raises(voredede.DataError) as raised:
        lob.read()
    assert raised.value.args == not_decoded


def test_nclob_ending_in_a_first_half_fails_instead_of_ending_short(lobs):
    conn, rows = lobs
    row = next(rows)
    lob = voredede.LOB()
    # Written, the first half waits for the second, and a close without it
    # is refused (under autocommit that ends the statement); stored as the
    # server was given it, the value is read.
    conn.setautocommit(True)
    try:
        conn.cursor().execute("INSERT INTO LOBS (ID, N) VALUES (?, ?)", (row, lob))
        assert lob.write(b"ab\xed\xa0\x80") == 5
        with pytest.raises(voredede.Error) as refused:
            lob.close()
        assert refused.value.args == (-10408, "Character conversion failed")
    finally:
        conn.setautocommit(False)
    conn.cursor().execute("INSERT INTO LOBS (ID, N) VALUES (%d, CAST(X'6162EDA080' AS TEXT))" % row)
    refused = r"Conversion of parameter/column \(1\) from data type NCLOB to"
    with pytest.raises(voredede.DataError, match=refused):
        select(conn, "NCLOB", row).fetchone()
    (lob,) = select(conn, "NCLOB", row).fetchone(uselob=1)
    with pytest.raises(voredede.DataError, match=refused):
        lob.read()


@pytest.mark.parametrize("kind", list(KINDS))
def test_null_fetches_as_none(lobs, kind):
    conn, rows = lobs
    row = insert(conn, rows, kind, None)
    assert select(conn, kind, row).fetchone() == (None,)
    assert select(conn, kind, row).fetchone(uselob=1) == (None,)


# (kind, stored value, pattern, length, position or None, found)
FIND_CASES = [
    ("CLOB", "abcdef", b"xyz", 3, None, None),
    ("CLOB", "abcdef", "abc", 3, None, 1),
    ("CLOB", "abcdef", b"cde", 3, None, 3),
    ("CLOB", GRINNING * 2 + "abc", "abc", 3, None, 5),
    ("CLOB", "abc" * 400, "abc", 3, 2, 4),
    ("NCLOB", "abcdef", "xyz", 3, None, None),
    # The default start is the first character: a match there is found.
    ("NCLOB", "abcdef", "ab", 2, None, 1),
    ("NCLOB", "é" + GRINNING * 3 + "ñx", "ñx", 2, None, 8),
    ("NCLOB", "é" + GRINNING * 3 + "ñx", b"x", 1, 3, 9),
    ("BLOB", b"\x00\x01\x02\x03", b"\x02\x03", 2, None, 3),
    ("BLOB", b"\x00\x01\x02\x03", b"\x04", 1, None, None),
    ("BLOB", b"\x00\x01\x02\x03\x00\x01", b"\x00\x01", 2, 2, 5),
]


@pytest.mark.parametrize("kind,stored,pattern,length,position,found", FIND_CASES)
def test_find(lobs, kind, stored, pattern, length, position, found):
    conn, rows = lobs
    row = insert(conn, rows, kind, stored)
    (lob,) = select(conn, kind, row).fetchone(uselob=1)
    if position is None:
        assert lob.find(pattern, length) == found
    else:
        assert lob.find(pattern, length, position) == found


def test_read_of_one_unit_at_a_pair_gives_the_pair(lobs):
    conn, rows = lobs
    text = "a" + GRINNING + "b"
    for kind in ("CLOB", "NCLOB"):
        row = insert(conn, rows, kind, text)
        (lob,) = select(conn, kind, row).fetchone(uselob=1)
        assert lob.read(1, 2) == GRINNING
        assert lob.read(1) == "b"
        # Two units from 1 end before the pair rather than in it.
        assert lob.read(2, 1) == "a"
        assert lob.read(3, 1) == "a" + GRINNING


def test_lob_object_is_closed_by_the_next_fetchone(lobs):
    conn, rows = lobs
    first = insert(conn, rows, "NCLOB", "first")
    second = insert(conn, rows, "NCLOB", "second")
    cur = conn.cursor()
    cur.execute("SELECT N FROM LOBS WHERE ID IN (?, ?) ORDER BY ID", (first, second))
    (one,) = cur.fetchone(uselob=1)
    assert one.read(3) == "fir"
    (two,) = cur.fetchone(uselob=1)
    assert two.read() == "second"
    for call in (lambda: one.read(), lambda: one.find("s", 1), lambda: one.write("x")):
        with pytest.raises(voredede.Error) as raised:
            call()
        assert raised.value.args == (0, "LOB is not bound to a Cursor object.")
    assert one.close() is None
    # The cursor's close ends the second one.
    cur.close()
    with pytest.raises(voredede.Error):
        two.read()


def test_lob_object_lifecycle_leaves_its_cursor_sound(lobs):
    conn, rows = lobs
    ids = [insert(conn, rows, "BLOB", b"value %d" % i) for i in range(3)]
    cur = conn.cursor()
    cur.execute("SELECT B FROM LOBS WHERE ID IN (?, ?, ?) ORDER BY ID", tuple(ids))
    # A LOB object dropped while bound leaves the cursor's set.
    (dropped,) = cur.fetchone(uselob=1)
    del dropped
    # One initialised again is no longer bound.
    (again,) = cur.fetchone(uselob=1)
    assert again.read() == b"value 1"
    again.__init__()
    with pytest.raises(voredede.Error) as raised:
        again.read()
    assert raised.value.args == (0, "LOB is not bound to a Cursor object.")
    (last,) = cur.fetchone(uselob=1)
    assert last.read(5) == b"value"
    # nextset ends the result set and the LOB objects fetched from it.
    assert cur.nextset() is None
    with pytest.raises(voredede.Error) as raised:
        last.read()
    assert raised.value.args == (0, "LOB is not bound to a Cursor object.")


def lob_value(column, size):
    """A value of size units for column B, C or N of LOBS."""
    if column == "B":
        return bytes((i * 7 + 3) % 256 for i in range(size))
    if column == "C":
        return ("clob text " * (size // 10 + 1))[:size]
    return ("é" + GRINNING + "z") * (size // 4) + "y" * (size % 4)


def part(value, start, count):
    """count units of value from the 0-based unit start."""
    return value[start:start + count] if isinstance(value, bytes) else unit_slice(value, start, count)


@pytest.mark.parametrize("first,second", [("B", "N"), ("C", "B"), ("N", "C"), ("N", "B")])
def test_two_lob_objects_of_one_row_read_in_turns(lobs, first, second):
    # Both longer than a row brings; the first ends well before the second.
    conn, rows = lobs
    row = next(rows)
    values = (lob_value(first, INLINE + 500), lob_value(second, 4 * INLINE))
    cur = conn.cursor()
    cur.execute("INSERT INTO LOBS (ID, %s, %s) VALUES (?, ?, ?)" % (first, second), (row,) + values)
    cur.execute("SELECT %s, %s FROM LOBS WHERE ID = ?" % (first, second), (row,))
    objects = cur.fetchone(uselob=1)
    pieces = ([], [])
    ends = [0, 0]
    for _ in range(4 * INLINE // 256 + 3):
        for k, lob in enumerate(objects):
            piece = lob.read(257)
            if piece is None:
                ends[k] += 1
            else:
                # Nothing comes after the end.
                assert ends[k] == 0
                pieces[k].append(piece)
    assert [type(v)().join(p) for v, p in zip(values, pieces)] == list(values)
    # Each one that reached its end kept answering None, and stays readable.
    assert ends[0] > 2 and ends[1] > 1
    for value, lob in zip(values, objects):
        assert lob.read(3, 1) == part(value, 0, 3)
        assert lob.read(2) == part(value, 3, 2)


@pytest.mark.parametrize("kind", list(KINDS))
def test_lob_object_read_beyond_its_end_stays_readable(lobs, kind):
    conn, rows = lobs
    value = lob_value(KINDS[kind], 2 * INLINE)
    row = insert(conn, rows, kind, value)
    (lob,) = select(conn, kind, row).fetchone(uselob=1)
    pattern = part(value, 3, 2)
    assert lob.read(5, 2 * INLINE + 10) is None
    # Reads and searches go on from there: there is nothing more.
    assert lob.read() is None
    assert lob.read(3) is None
    assert lob.find(pattern, 2) is None
    # A given position starts again.
    assert lob.find(pattern, 2, 1) == 4
    assert lob.read(4, 4) == part(value, 3, 4)
    assert lob.read(4) == part(value, 7, 4)


@pytest.mark.parametrize("kind", ["CLOB", "NCLOB"])
@pytest.mark.parametrize("text", ["a" + GRINNING + "b", "a" + GRINNING + "b\u00e9\u20ac" + GRINNING * 2 + "c"])
def test_reads_in_pieces_join_to_the_value_and_never_split_a_pair(lobs, kind, text):
    conn, rows = lobs
    row = insert(conn, rows, kind, text)
    for step in range(1, 6):
        (lob,) = select(conn, kind, row).fetchone(uselob=1)
        pieces = read_all(lob, step)
        assert "".join(pieces) == text
        for piece in pieces:
            # Each piece decodes and holds at most the units asked for, or
            # one pair when a pair is all it could bring.
            assert 0 < units(piece) <= max(step, 2)
            assert units(piece) <= step or piece == GRINNING
