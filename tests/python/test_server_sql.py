"""What the loopback server's SQL answers, as a database server answers it:
exact decimal aggregates and arithmetic, column types that do not depend on
parameters or rows, enforced foreign keys, and the SQL states of its
errors."""

import datetime
import decimal

import pytest

import voredede

D = decimal.Decimal


def described_and_fetched(cursor, sql, params=None):
    cursor.execute(sql, params)
    types = [(d[1], d[4], d[5]) for d in cursor.description()]
    rows = cursor.fetchall()
    return types, [tuple((type(v), v) for v in row) for row in rows]


def test_aggregates_and_arithmetic_are_exact_and_typed_alike_with_and_without_markers(cursor, table):
    name = table("K INT, D DECIMAL(10,2), Q INT, T DATE, S TIMESTAMP")
    cursor.executemany("INSERT INTO %s VALUES (?, ?, ?, ?, ?)" % name, (
        (1, D("0.10"), 3, datetime.date(2024, 1, 5), datetime.datetime(2024, 3, 1, 12, 0, 0)),
        (2, D("0.20"), 7, datetime.date(2024, 1, 2), datetime.datetime(2024, 3, 2, 8, 30, 0)),
        (3, D("1.10"), 1, datetime.date(2024, 2, 9), datetime.datetime(2023, 12, 31, 23, 59, 59)),
        (4, None, None, None, None),
    ))
    items = ("COUNT(*), SUM(D), AVG(D), MAX(D), MIN(D * Q), SUM(D * Q - 0.01), MIN(T), MAX(S), "
             "SUM(Q), D / 3 + 1")
    direct = described_and_fetched(cursor, "SELECT %s FROM %s WHERE K = 1 GROUP BY K" % (items, name))
    marked = described_and_fetched(cursor, "SELECT %s FROM %s WHERE K = ? GROUP BY K" % (items, name), (1,))
    assert direct == marked
    everything = described_and_fetched(cursor, "SELECT %s FROM %s WHERE K > ?" % (items.replace(", D / 3 + 1", ""), name),
                                       (0,))
    assert everything[1] == [(
        (int, 4), (D, D("1.40")), (D, D("0.4666666666666666666666666666666667")), (D, D("1.10")),
        (D, D("0.30")), (D, D("2.77")), (datetime.date, datetime.date(2024, 1, 2)),
        (datetime.datetime, datetime.datetime(2024, 3, 2, 8, 30, 0)), (int, 11))]
    assert direct[1] == [((int, 1), (D, D("0.10")), (D, D("0.1")), (D, D("0.10")), (D, D("0.30")), (D, D("0.29")),
                          (datetime.date, datetime.date(2024, 1, 5)),
                          (datetime.datetime, datetime.datetime(2024, 3, 1, 12, 0, 0)), (int, 3),
                          (D, D("1.033333333333333333333333333333333")))]
    # The sum of many products, which doubles would miss in the last digits.
    many = table("P DECIMAL(12,4), Q INT")
    values = [(D("%d.%04d" % (9999 + i, (i * 7919) % 10000)), 1 + i % 13) for i in range(2000)]
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % many, tuple(values))
    cursor.execute("SELECT SUM(P * Q) FROM %s" % many)
    assert cursor.fetchone() == (sum(p * q for p, q in values),)


def test_a_declared_foreign_key_is_enforced(cursor, table):
    parent = table("K INT PRIMARY KEY")
    child = table("K INT, P INT REFERENCES %s (K)" % parent)
    cursor.execute("INSERT INTO %s VALUES (1)" % parent)
    cursor.execute("INSERT INTO %s VALUES (1, 1)" % child)
    with pytest.raises(voredede.IntegrityError) as raised:
        cursor.execute("INSERT INTO %s VALUES (2, ?)" % child, (2,))
    assert raised.value.sqlstate == "23000"
    with pytest.raises(voredede.IntegrityError):
        cursor.execute("DELETE FROM %s" % parent)
    cursor.execute("SELECT COUNT(*) FROM %s" % child)
    assert cursor.fetchone() == (1,)


@pytest.mark.parametrize("sql, expected", [
    ("SELECT G, SUM(D) AS TOTAL FROM {t} GROUP BY G ORDER BY TOTAL", "cbad"),
    ("SELECT G, SUM(D) FROM {t} GROUP BY G ORDER BY 2", "cbad"),
    ("SELECT G, AVG(D) * 2 AS A FROM {t} GROUP BY G ORDER BY A", "cabd"),
    ("SELECT G, MAX(D) AS M FROM {t} GROUP BY G ORDER BY M", "cbad"),
    ("SELECT G, MIN(D * 1) AS M FROM {t} GROUP BY G ORDER BY M DESC", "dbac"),
    ("SELECT G, SUM(D) AS TOTAL FROM {t} GROUP BY G HAVING TOTAL > -5 ORDER BY TOTAL", "cbad"),
])
def test_computed_decimals_named_by_alias_or_position_sort_by_value(cursor, table, sql, expected):
    name = table("G VARCHAR(5), D DECIMAL(10,2), I INTEGER")
    cursor.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name, (
        ("a", D("10.00"), 1), ("b", D("9.00"), 2), ("c", D("-1.00"), 3), ("d", D("100.5"), 4), ("a", D("0.5"), 5)))
    cursor.execute(sql.format(t=name))
    assert "".join(row[0] for row in cursor.fetchall()) == expected
    cursor.execute("SELECT G, D * 1 AS X FROM %s ORDER BY X DESC" % name)
    assert [row[1] for row in cursor.fetchall()] == [D("100.5"), D("10"), D("9"), D("0.5"), D("-1")]


@pytest.mark.parametrize("sql, expected", [
    ("SELECT G, SUM(D) AS TOTAL FROM {t} GROUP BY G HAVING TOTAL > 5 ORDER BY G",
     [("a", D("10.5")), ("b", D("9")), ("d", D("100.5"))]),
    ("SELECT G, SUM(D) AS TOTAL FROM {t} GROUP BY G HAVING TOTAL > ? ORDER BY G", [("a", D("10.5")), ("d", D("100.5"))]),
    ("SELECT G, MAX(D) AS M FROM {t} GROUP BY G HAVING M < 9.5 ORDER BY G", [("b", D("9")), ("c", D("-1"))]),
    ("SELECT G, D * 1 AS X FROM {t} WHERE X > 5 ORDER BY G", [("a", D("10")), ("b", D("9")), ("d", D("100.5"))]),
])
def test_computed_decimals_named_by_alias_compare_by_value(cursor, table, sql, expected):
    name = table("G VARCHAR(5), D DECIMAL(10,2)")
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name, (
        ("a", D("10.00")), ("b", D("9.00")), ("c", D("-1.00")), ("d", D("100.5")), ("a", D("0.5"))))
    cursor.execute(sql.format(t=name), (D("9.5"),) if "?" in sql else None)
    assert [tuple((type(v), v) for v in row) for row in cursor.fetchall()] == [
        ((str, g), (D, v)) for g, v in expected]


def test_integer_sums_and_averages_past_64_bits_are_exact_or_an_overflow(cursor, table):
    name = table("K INTEGER, B BIGINT")
    half = 2 ** 62
    cursor.executemany("INSERT INTO %s VALUES (?, ?)" % name,
                       ((1, half), (1, half), (1, half + 1), (2, 2 ** 63 - 1), (2, 2 ** 63 - 1)))
    cursor.execute("SELECT K, AVG(B) FROM %s GROUP BY K ORDER BY K" % name)
    assert cursor.fetchall() == [(1, D("4611686018427387904.333333333333333")), (2, D(2 ** 63 - 1))]
    with pytest.raises(voredede.DataError) as raised:
        cursor.execute("SELECT SUM(B) FROM %s" % name)
        cursor.fetchall()
    assert (raised.value.args[0], raised.value.sqlstate) == (314, "22003")


def test_a_parameter_beside_a_decimal_is_exact_decimal_arithmetic(cursor, table):
    name = table("D DECIMAL(10,2), I INTEGER")
    cursor.execute("INSERT INTO %s VALUES (0.10, 1)" % name)
    for params in ((D("0.2"), D("3")), (2, 3)):
        cursor.execute("SELECT D + ?, ? * (D) FROM %s" % name, params)
        assert [d[1] for d in cursor.description()] == [5, 5]
        assert cursor.fetchall() == [(D("0.10") + params[0], params[1] * D("0.10"))]


@pytest.mark.parametrize("sql, value, expected", [
    ("SELECT G FROM {t} GROUP BY G HAVING SUM(D) < {} ORDER BY G", 0, [("b",)]),
    ("SELECT G FROM {t} GROUP BY G HAVING SUM(D) > {} ORDER BY G", D("0.25"), [("a",)]),
    ("SELECT G FROM {t} GROUP BY G HAVING SUM(I) > {} ORDER BY G", 3, [("b",)]),
    ("SELECT G FROM {t} GROUP BY G HAVING {} < MAX(I) ORDER BY G", 1, [("b",)]),
    ("SELECT G FROM {t} WHERE 1 = {} ORDER BY G", 1, [("a",), ("b",), ("b",)]),
    ("SELECT G FROM {t} WHERE 2 * D = {} ORDER BY G", D("0.6"), [("a",)]),
    ("SELECT G FROM {t} WHERE I - 1 + {} = 3 ORDER BY G", 2, [("b",), ("b",)]),
    ("SELECT I * {} + 1 FROM {t} WHERE G = 'a'", 3, [(4,)]),
    ("SELECT {} - D FROM {t} WHERE G = 'a'", D("1.5"), [(D("1.2"),)]),
    ("SELECT I + {} FROM {t} ORDER BY G", 1, (314, "22003")),
])
def test_a_marker_answers_as_its_value_written_as_a_literal(cursor, table, sql, value, expected):
    name = table("G VARCHAR(5), D DECIMAL(10,2), I BIGINT")
    cursor.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name,
                       (("a", D("0.3"), 1), ("b", D("-0.3"), 2), ("b", D("0"), 2 ** 63 - 1)))
    if "SELECT I + " not in sql:
        cursor.execute("DELETE FROM %s WHERE I > 2 AND G = 'b'" % name)
        cursor.execute("INSERT INTO %s VALUES ('b', 0, 2)" % name)

    def outcome(text, params):
        try:
            cursor.execute(text, params)
            return [d[1] for d in cursor.description()], cursor.fetchall()
        except voredede.DatabaseError as error:
            return error.args[0], error.sqlstate

    literal = outcome(sql.format(str(value), t=name), None)
    assert (literal[1] if isinstance(expected, list) else literal) == expected
    assert outcome(sql.format("?", t=name), (value,)) == literal
