"""executemany into a table with a LOB column: each row's LOB data travels
behind the row's fields, so a row the server refuses amid a request must
leave the rows after it found and stored, and the call must end as it does
without the LOB column (the same error, row count and rows)."""

import re

import pytest

import voredede
from queries import rows_of

EXECUTE = 13
ROWS = 8000
TEXT = "abcdefghij" * 59


def lob_text(i):
    # Lengths differ from row to row and count CESU-8 bytes, not characters.
    return "%d:%s" % (i, "x\u00e9\u20ac" * i)


# The columns of each table and a row of it from (A, B, the LOB text).
LAYOUTS = {
    "without-lob": ("A INT, B SMALLINT", lambda a, b, text: (a, b)),
    "lob-after-the-refused-value": ("A INT, B SMALLINT, L NCLOB", lambda a, b, text: (a, b, text)),
    "lob-before-the-refused-value": ("A INT, L NCLOB, B SMALLINT", lambda a, b, text: (a, text, b)),
}


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "transaction"])
@pytest.mark.parametrize("failing", [0, 2], ids=["first-row", "middle-row"])
@pytest.mark.parametrize("layout", sorted(LAYOUTS))
def test_a_row_refused_amid_a_request_leaves_the_others_with_or_without_a_lob(server, conn, cursor, table,
                                                                              autocommit, failing, layout):
    columns, make = LAYOUTS[layout]
    name = table(columns)
    conn.commit()
    conn.setautocommit(autocommit)
    rows = tuple(make(i, 70000 if i == failing else i, lob_text(i)) for i in range(6))
    before = server.request_count(EXECUTE)
    with pytest.raises(voredede.Error) as raised:
        cursor.executemany("INSERT INTO %s VALUES (%s)" % (name, ", ".join("?" * len(rows[0]))), rows)
    assert server.request_count(EXECUTE) - before == 1
    parameter = columns.split(", ").index("B SMALLINT") + 1
    assert raised.value.args == (314, "numeric overflow: 70000 (parameter %d, row %d)" % (parameter, failing + 1))
    assert cursor.get_rows_affected() == 5
    assert conn.getautocommit() == autocommit
    kept = [i for i in range(6) if i != failing]
    assert rows_of(cursor, "SELECT A, B FROM %s ORDER BY A" % name) == [(i, i) for i in kept]
    if "L NCLOB" in columns:
        # Each stored row holds its own LOB value.
        assert rows_of(cursor, "SELECT A, L FROM %s ORDER BY A" % name) == [(i, lob_text(i)) for i in kept]
    conn.rollback()
    assert rows_of(cursor, "SELECT COUNT(*) FROM %s" % name) == [(5 if autocommit else 0,)]


# Rows beyond a packet go in several requests of one call; the refused row
# lies inside a middle one, with rows after it in the same request.
@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "transaction"])
def test_rows_refused_in_a_middle_request_with_a_lob_leave_what_one_without_leaves(server, conn, cursor, table,
                                                                                    autocommit):
    failing = ROWS // 2 + 11
    names = [table("A INT, B SMALLINT, C NVARCHAR(700)" + (", L NCLOB" if lob else "")) for lob in (0, 1)]
    conn.commit()
    conn.setautocommit(autocommit)
    outcomes = []
    for lob, name in enumerate(names):
        rows = tuple((i, 70000 if i == failing else i, "%d %s" % (i, TEXT)) + ((lob_text(i % 5),) if lob else ())
                     for i in range(ROWS))
        before = server.request_count(EXECUTE)
        with pytest.raises(voredede.Error) as raised:
            cursor.executemany("INSERT INTO %s VALUES (?, ?, ?%s)" % (name, ", ?" if lob else ""), rows)
        assert server.request_count(EXECUTE) - before >= 2
        code, text = raised.value.args
        # The server counts rows within the request that carried the row.
        assert re.fullmatch(r"numeric overflow: 70000 \(parameter 2, row \d+\)", text) is not None, text
        rowcount = cursor.get_rows_affected()
        assert conn.getautocommit() == autocommit
        stored = rows_of(cursor, "SELECT COUNT(*), MIN(A), MAX(A) FROM %s" % name)
        missing = rows_of(cursor, "SELECT COUNT(*) FROM %s WHERE A = %d" % (name, failing))
        if lob:
            # The rows around the refused one hold their own LOB values.
            near = range(failing - 3, failing + 4)
            assert rows_of(cursor, "SELECT A, L FROM %s WHERE A BETWEEN %d AND %d ORDER BY A"
                           % (name, near[0], near[-1])) == [(i, lob_text(i % 5)) for i in near if i != failing]
        conn.rollback()
        after = rows_of(cursor, "SELECT COUNT(*) FROM %s" % name)
        outcomes.append((code, rowcount, stored, missing, after))
    assert outcomes[0] == outcomes[1]
    assert outcomes[0] == (314, ROWS - 1, [(ROWS - 1, 0, ROWS - 1)], [(0,)], [(ROWS - 1 if autocommit else 0,)])
