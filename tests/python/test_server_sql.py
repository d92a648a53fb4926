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
