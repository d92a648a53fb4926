"""Results in the columnar and row-slot layouts: fetchone gives the same
tuples as the classic rows, over several chunks, with NULLs and repeated
values (stored as SAME cells in a columnar image). Row-slot images do not
carry the CHAR and NCHAR columns: a result with them comes classic there."""

import datetime
import decimal

import pytest

import voredede
from conftest import PASSWORD, USER
from testserver import TestServer

COLUMNS = ("K INTEGER, SI SMALLINT, I INTEGER, D DECIMAL(18,2), F DECIMAL, R REAL, DB DOUBLE, VC VARCHAR(300), "
           "NV NVARCHAR(20), VB VARBINARY(8), TS TIMESTAMP, C CHAR(3), NC NCHAR(3)")
# Every column but CHAR and NCHAR, in the order of COLUMNS.
CARRIED_BY_EVERY_LAYOUT = "SELECT K, SI, I, D, F, R, DB, VC, NV, VB, TS FROM L ORDER BY K"
ROWS = 25
FETCH_SIZE = 7  # four chunks


def row(r):
    if r % 7 == 3:
        return (r,) + (None,) * 12
    v = 4 if r % 4 == 0 else r  # every fourth row repeats an earlier value
    text = "x" * 280 if r == 12 else "t%d" % v
    return (r, -v, v * 1000, decimal.Decimal("%d.%02d" % (v, v % 100)), decimal.Decimal("1.%dE%d" % (v, v % 5)),
            v + 0.5, -v - 0.25, text, "n\U0001F600%d" % v, bytes([v % 10, 0xFF]),
            "2024-02-%02d 13:14:15.5" % (1 + v % 28), "c%d" % v, "\u00f1%d" % v)


# (name, server arguments, connect properties)
LAYOUTS = [
    ("columnar", [], {"COLUMNARRESULT": "1"}),
    ("columnar-big-endian-computed-offsets", ["--big-endian", "--computed-offsets"], {"COLUMNARRESULT": "1"}),
    ("row-slot", [], {"ROWSLOTIMAGERESULT": "1"}),
    ("both-announced-row-slot-preferred", ["--prefer-row-slot"], {"COLUMNARRESULT": "1", "ROWSLOTIMAGERESULT": "1"}),
]


def rows_of(cur):
    rows = []
    while True:
        fetched = cur.fetchone()
        if fetched is None:
            return rows
        rows.append(fetched)


def fetch_all(port, properties, sql="SELECT * FROM L ORDER BY K"):
    conn = voredede.connect("127.0.0.1:%d" % port, "", USER, PASSWORD, properties)
    try:
        cur = conn.cursor()
        cur.execute("CREATE TABLE IF NOT EXISTS L (%s)" % COLUMNS)
        cur.execute("SELECT COUNT(*) FROM L")
        if cur.fetchone() == (0,):
            cur.executemany("INSERT INTO L VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            tuple(row(r) for r in range(1, ROWS + 1)))
        cur.setfetchsize(FETCH_SIZE)
        cur.execute(sql)
        return rows_of(cur)
    finally:
        conn.close()


@pytest.mark.parametrize("name,arguments,properties", LAYOUTS, ids=[layout[0] for layout in LAYOUTS])
def test_fetchone_reads_the_same_as_classic(name, arguments, properties):
    with TestServer(args=arguments) as server:
        classic = fetch_all(server.ports[0], None)
        laid_out = fetch_all(server.ports[0], properties)
        carried = fetch_all(server.ports[0], properties, CARRIED_BY_EVERY_LAYOUT)
    assert len(classic) == ROWS
    assert classic[11][7] == "x" * 280 and classic[0][8] == "n\U0001F6001"
    assert sum(1 for r in classic if r[1:] == (None,) * 12) == 4
    assert classic[3][1:] == classic[7][1:]  # repeated values
    assert classic[0] == (1, -1, 1000, decimal.Decimal("1.01"), decimal.Decimal("11"), 1.5, -1.25, "t1",
                          "n\U0001F6001", b"\x01\xff", datetime.datetime(2024, 2, 2, 13, 14, 15, 500000), "c1",
                          "\u00f11")
    assert laid_out == classic
    assert carried == [r[:11] for r in classic]
    for got, expected in zip(laid_out + carried, classic + classic):
        assert [type(v) for v in got] == [type(v) for v in expected[:len(got)]]


@pytest.fixture(scope="module")
def hooked_server():
    with TestServer() as running:
        yield running
        running.command("malformedimage off")


@pytest.mark.parametrize("properties", [{"COLUMNARRESULT": "1"}, {"ROWSLOTIMAGERESULT": "1"}])
def test_malformed_image_raises_and_classic_rows_are_untouched(hooked_server, properties):
    fetch_all(hooked_server.ports[0], None)  # fills the table
    assert hooked_server.command("malformedimage on") == "ok"
    try:
        # The hook spoils images only: classic rows still read, so the rows
        # above really came in the layouts.
        assert len(fetch_all(hooked_server.ports[0], None)) == ROWS
        with pytest.raises(voredede.Error) as raised:
            fetch_all(hooked_server.ports[0], properties, CARRIED_BY_EVERY_LAYOUT)
        # A reply that contradicts itself ends its session, as a lost one does.
        assert raised.value.args == (-10807, "Protocol error: reply rows do not match their count and layout, "
                                             "connected to 127.0.0.1:%d" % hooked_server.ports[0])
    finally:
        assert hooked_server.command("malformedimage off") == "ok"
    assert len(fetch_all(hooked_server.ports[0], properties, CARRIED_BY_EVERY_LAYOUT)) == ROWS


def test_result_with_a_type_the_layouts_lack_stays_classic(server):
    # BIGINT is in neither layout's set, so the image hook cannot touch it.
    conn = voredede.connect("127.0.0.1:%d" % server.ports[0], "", USER, PASSWORD, {"COLUMNARRESULT": "1"})
    try:
        cur = conn.cursor()
        cur.execute("CREATE TABLE BIGS (B BIGINT, I INTEGER)")
        cur.executemany("INSERT INTO BIGS VALUES (?, ?)", tuple((2 ** 40 + i, i) for i in range(20)))
        server.command("malformedimage on")
        try:
            cur.setfetchsize(6)
            cur.execute("SELECT B, I FROM BIGS ORDER BY I")
            rows = rows_of(cur)
        finally:
            server.command("malformedimage off")
        assert rows == [(2 ** 40 + i, i) for i in range(20)]
    finally:
        conn.close()
