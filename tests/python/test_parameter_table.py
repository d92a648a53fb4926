"""The guide's table of what each kind of Python value does for each column
type, read from docs/python.md and checked cell by cell: every pair it
names is bound, and the table names every pair the module's table has."""

import datetime
import decimal
import os
import re

import pytest

import voredede

GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "python.md")
HEADER = "| Column type | `int`, `bool` | `float` | `Decimal` |"

# One value of each kind for each column; text of the column's own kind.
TEXTS = {"DATE": "2024-02-29", "TIME": "01:02:03", "TIMESTAMP": "2024-02-29 01:02:03",
         "SECONDDATE": "2024-02-29 01:02:03"}


def kind_values(column):
    text = TEXTS.get(column, "12")
    return [
        [7, True],
        [1.5],
        [decimal.Decimal("12.7")],
        [text],
        [text.encode()],
        [bytearray(text.encode()), memoryview(text.encode())],
        [datetime.date(2024, 2, 29)],
        [datetime.time(1, 2, 3)],
        [datetime.datetime(2024, 2, 29, 1, 2, 3)],
    ]


# The SQL of each column type the table names.
SQL = {"CHAR": "CHAR(40)", "VARCHAR": "VARCHAR(40)", "NCHAR": "NCHAR(40)", "NVARCHAR": "NVARCHAR(40)",
       "ALPHANUM": "ALPHANUM(40)", "BINARY": "BINARY(40)", "VARBINARY": "VARBINARY(40)",
       "DECIMAL": "DECIMAL(10,2)"}


def guide_rows():
    with open(GUIDE, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = lines.index(next(line for line in lines if line.startswith(HEADER)))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows.append((cells[0], cells[1:]))
    return rows


def outcome(cell):
    """None for a stored value, else the error code the cell names."""
    if cell.startswith("yes"):
        return None
    return int(re.match(r"-?\d+", cell).group(0))


CELLS = [(column.strip(), kind, cell) for names, cells in guide_rows() for column in names.split(",")
         for kind, cell in enumerate(cells)]


def test_the_table_covers_every_kind_and_column():
    rows = guide_rows()
    assert all(len(cells) == 9 for _, cells in rows)
    named = {c.strip() for names, _ in rows for c in names.split(",")}
    assert {"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "BOOLEAN", "DECIMAL", "REAL", "DOUBLE", "VARCHAR",
            "NVARCHAR", "BINARY", "VARBINARY", "DATE", "TIME", "TIMESTAMP", "CLOB", "NCLOB", "BLOB"} <= named


@pytest.mark.parametrize("column,kind,cell", CELLS, ids=["%s-%d" % c[:2] for c in CELLS])
def test_each_cell_of_the_guide_holds(cursor, table, column, kind, cell):
    name = table("V %s" % SQL.get(column, column))
    for value in kind_values(column)[kind]:
        expected = outcome(cell)
        try:
            cursor.execute("INSERT INTO %s VALUES (?)" % name, (value,))
            got = None
        except voredede.Error as error:
            got = error.args[0]
        assert got == expected, "%r into %s" % (value, column)
