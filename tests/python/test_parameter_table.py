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
        [1.5, 2.0, -0.0, 1e20],
        [decimal.Decimal("12.7"), decimal.Decimal("12.0"), decimal.Decimal("1E+2"), decimal.Decimal("1E+20")],
        [text],
        [text.encode()],
        [bytearray(text.encode()), memoryview(text.encode())],
        [datetime.date(2024, 2, 29)],
        [datetime.time(1, 2, 3)],
        [datetime.datetime(2024, 2, 29, 1, 2, 3)],
    ]


# The numbers whose cells say more than one outcome, by what the cell calls
# them; every other value takes the cell's first outcome.
CLASSES = {1.5: "a fraction that is not all zeros", decimal.Decimal("12.7"): "a fraction that is not all zeros",
           1e20: "too large", decimal.Decimal("1E+20"): "too large"}

# The data formats the table is checked at (None: the default), and the
# rows a format has of its own: "BOOLEAN at data format 7" replaces the
# BOOLEAN row there.
FORMATS = ["1", "4", None, "7"]
OWN_ROW = re.compile(r"^(.*) at data format (\d+)$")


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


def outcome(cell, value, dataformat):
    """None for a stored value, else the error code the cell names for it:
    the cell's "at data format N: <code>" at that format, its
    "<class>: <code>" for a value of that class, else its first outcome."""
    at = re.search(r"at data format %s: (-?\d+)" % (dataformat or "6"), cell)
    if at:
        return int(at.group(1))
    if isinstance(value, (float, decimal.Decimal)) and value in CLASSES:
        named = re.search(r"%s: (-?\d+)" % CLASSES[value], cell)
        if named:
            return int(named.group(1))
    if cell.startswith("yes"):
        return None
    return int(re.match(r"-?\d+", cell).group(0))


def rows_at(dataformat):
    """The guide's rows that hold at `dataformat`, each column's own row
    for that format in place of its plain one."""
    own, plain = {}, []
    for names, cells in guide_rows():
        found = OWN_ROW.match(names)
        if found:
            if found.group(2) == dataformat:
                own.update((c.strip(), cells) for c in found.group(1).split(","))
        else:
            plain.append((names, cells))
    return [(column.strip(), own.get(column.strip(), cells)) for names, cells in plain for column in names.split(",")]


CELLS = [(dataformat, column, kind, cell) for dataformat in FORMATS for column, cells in rows_at(dataformat)
         for kind, cell in enumerate(cells)]


def test_the_table_covers_every_kind_and_column():
    rows = guide_rows()
    assert all(len(cells) == 9 for _, cells in rows)
    named = {c.strip() for names, _ in rows for c in names.split(",")}
    assert {"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "BOOLEAN", "DECIMAL", "REAL", "DOUBLE", "VARCHAR",
            "NVARCHAR", "BINARY", "VARBINARY", "DATE", "TIME", "TIMESTAMP", "CLOB", "NCLOB", "BLOB"} <= named


@pytest.mark.parametrize("dataformat,column,kind,cell", CELLS,
                         ids=["%s-%s-%d" % ((c[0] or "default",) + tuple(c[1:3])) for c in CELLS])
def test_each_cell_of_the_guide_holds(connect, dataformat, column, kind, cell):
    properties = {"DATAFORMATSUPPORT": dataformat} if dataformat else None
    cursor = connect(properties=properties).cursor()
    _tables[0] += 1
    name = "PT%d" % _tables[0]
    cursor.execute("CREATE TABLE %s (V %s)" % (name, SQL.get(column, column)))
    for value in kind_values(column)[kind]:
        expected = outcome(cell, value, dataformat)
        try:
            cursor.execute("INSERT INTO %s VALUES (?)" % name, (value,))
            got = None
        except voredede.Error as error:
            got = error.args[0]
        assert got == expected, "%r into %s" % (value, column)


_tables = [0]


# A BOOLEAN at data format 7 reads text, bytes and buffers as its words; the
# empty text is UNKNOWN (read back as None), and a zero character before the
# text's end refuses it rather than cutting it there.
BOOLEAN_WORDS = [
    ("TRUE", True), ("false", False), ("Unknown", None), ("1", True), ("0", False), ("", None), (b"", None),
    (bytearray(b"0"), False), (memoryview(b"true"), True), (bytearray(), None),
    ("1\x00xyz", -10427), ("\x00", -10427), (b"\x00", -10427), (bytearray(b"\x00"), -10427), (b"1\x00", -10427),
    (memoryview(b"0\x00"), -10427), ("yes", -10427), (" 1", -10427), ("12", -10427), (b"\x05", -10427),
]


@pytest.mark.parametrize("value,stored", BOOLEAN_WORDS, ids=[repr(c[0]) for c in BOOLEAN_WORDS])
def test_boolean_at_data_format_7_reads_words(connect, value, stored):
    cursor = connect(properties={"DATAFORMATSUPPORT": "7"}).cursor()
    _tables[0] += 1
    name = "PT%d" % _tables[0]
    cursor.execute("CREATE TABLE %s (V BOOLEAN)" % name)
    if stored == -10427:
        with pytest.raises(voredede.DataError) as refused:
            cursor.execute("INSERT INTO %s VALUES (?)" % name, (value,))
        assert refused.value.args == (-10427, "Conversion of parameter/column (1) to BOOLEAN failed")
        cursor.execute("SELECT COUNT(*) FROM %s" % name)
        assert cursor.fetchone() == (0,)
    else:
        cursor.execute("INSERT INTO %s VALUES (?)" % name, (value,))
        cursor.execute("SELECT V FROM %s" % name)
        assert cursor.fetchall() == [(stored,)]
