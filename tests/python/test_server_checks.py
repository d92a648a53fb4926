"""What the loopback server checks and reports beyond the values of bound
parameters: DECIMAL values written in the SQL text, the nullability of
parameters, and TEXT columns, which are character LOBs."""

import decimal

import pytest

import voredede

from test_server_lengths import assert_refused_beyond_the_length

D = decimal.Decimal
OVERFLOW = 314
WRONG_FORM = 266

LITERALS = [
    # (value as written in the SQL text, value fetched or error code)
    ("123.45", D("123.45")),
    ("1.005", D("1.01")),
    ("'-1.005'", D("-1.01")),
    ("123456.5", OVERFLOW),
    ("999.995", OVERFLOW),
    ("'1E3'", OVERFLOW),
    ("'abc'", WRONG_FORM),
]


@pytest.mark.parametrize("literal,fetched", LITERALS, ids=[c[0] for c in LITERALS])
def test_decimal_literals_fit_their_column(cursor, table, literal, fetched):
    name = table("K INT, V DECIMAL(5,2)")
    if isinstance(fetched, int):
        with pytest.raises(voredede.Error) as refused:
            cursor.execute("INSERT INTO %s VALUES (1, %s)" % (name, literal))
        assert refused.value.errorcode == fetched
        # An UPDATE is refused alike and keeps the row.
        cursor.execute("INSERT INTO %s VALUES (1, 1)" % name)
        with pytest.raises(voredede.Error) as refused:
            cursor.execute("UPDATE %s SET V = %s" % (name, literal))
        assert refused.value.errorcode == fetched
        cursor.execute("SELECT V FROM %s" % name)
        assert cursor.fetchone() == (D("1"),)
        return
    cursor.execute("INSERT INTO %s VALUES (1, %s)" % (name, literal))
    cursor.execute("SELECT V FROM %s" % name)
    assert cursor.fetchone() == (fetched,)


NULLABILITY = [
    # (statement, its values, whether each parameter is nullable)
    ("INSERT INTO {t} VALUES (?, ?, ?)", (2, 2, None), [False, False, True]),
    ("INSERT INTO {t} (K, O, M) VALUES (3, ?, ?)", (None, 3), [True, False]),
    ("UPDATE {t} SET M = ?, O = ? WHERE K = ?", (4, None, 1), [False, True, True]),
    ("SELECT O FROM {t} WHERE M = ? AND K IN (?, ?)", (1, 1, 2), [True, True, True]),
]


@pytest.mark.parametrize("sql,values,nullable", NULLABILITY, ids=[c[0] for c in NULLABILITY])
def test_parameter_nullability_is_the_target_columns(cursor, table, sql, values, nullable):
    name = table("K INT PRIMARY KEY, M INT NOT NULL, O INT")
    cursor.execute("INSERT INTO %s VALUES (1, 1, 1)" % name)
    cursor.execute(sql.format(t=name), values)
    assert [p[7] for p in cursor.parameter_description()] == nullable


@pytest.mark.parametrize("compatible", [None, "0"])
def test_a_large_text_value_is_a_lob(connect, compatible):
    # TEXT is a character LOB: a 4 MiB value is stored and served by locator.
    # The module's connections report it as NCLOB (COMPATIBLEMETADATA is 1
    # unless given) and read it whole; without that mapping the module reads
    # no TEXT column.
    value = u"ab" * (2 * 1024 * 1024) + u"Z\u20ac"
    cursor = connect(properties={"COMPATIBLEMETADATA": compatible} if compatible else None).cursor()
    name = "TEXT_AS_LOB_%s" % (compatible or "DEFAULT")
    cursor.execute("CREATE TABLE %s (K INT, V TEXT)" % name)
    assert cursor.execute("INSERT INTO %s VALUES (1, ?)" % name, (value,)) is True
    cursor.execute("SELECT V FROM %s" % name)
    if compatible is None:
        assert cursor.description()[0][1] == 26
        assert cursor.fetchone() == (value,)
        return
    assert cursor.description()[0][1] == 51
    with pytest.raises(voredede.Error) as refused:
        cursor.fetchone()
    assert refused.value.args == (0, "Unsupported SQLTYPE[51]")


TOO_LARGE = 414

LENGTHS = [
    # (declared type, its length in characters, a character of the values)
    ("VARCHAR(5)", 5, u"v"),
    ("NVARCHAR(3)", 3, u"\u00e4"),
    ("NVARCHAR(2) NOT NULL", 2, u"\u20ac"),
    ("VARCHAR", 5000, u"w"),
]


@pytest.mark.parametrize("declared,length,char", LENGTHS, ids=[c[0] for c in LENGTHS])
def test_character_columns_refuse_values_beyond_their_length(cursor, table, declared, length, char):
    # The longest value is stored; one character more is refused, bound or
    # written in the text, on INSERT and UPDATE, and the row keeps its value.
    longest, too_long = char * length, char * (length + 1)
    name = assert_refused_beyond_the_length(cursor, table, declared, longest, too_long)
    # A value only compared is not stored, and is no error.
    cursor.execute("SELECT K FROM %s WHERE V = ?" % name, (too_long,))
    assert cursor.fetchone() is None
