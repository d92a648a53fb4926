"""pandas reads a voredede connection as it reads any PEP 249 one: its
params= come as a list, chunksize= reads with fetchmany, and parse_dates=
converts the fetched datetimes. ./dev installs Debian's python3-pandas for
the tests; nothing of pandas is needed by the module itself."""

import datetime
import warnings
from decimal import Decimal

import pytest

pandas = pytest.importorskip("pandas", reason="pandas is missing (./dev installs Debian's python3-pandas)")

ROWS = [
    [1, "Ann", Decimal("12.50"), datetime.datetime(2024, 3, 1, 9, 30), 0.25],
    [2, "Bob", Decimal("7.25"), datetime.datetime(2024, 3, 2, 10, 0, 0, 500000), 1.5],
    [3, "Cy", None, None, None],
    [4, "Dée", Decimal("-0.01"), datetime.datetime(1999, 12, 31, 23, 59, 59), -2.0],
    [5, "Eve", Decimal(3), datetime.datetime(2024, 5, 1), 1e300],
]
SQL = "SELECT ID, CUSTOMER, AMOUNT, PLACED, RATE FROM %s WHERE ID >= ? AND CUSTOMER <> ? ORDER BY ID"


def read(conn, sql, **kwargs):
    # pandas warns that it tests only SQLAlchemy and sqlite3 connections.
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", message="pandas only supports SQLAlchemy", category=UserWarning)
        result = pandas.read_sql_query(sql, conn, **kwargs)
        return result if isinstance(result, pandas.DataFrame) else list(result)


def check(frame, rows, exact):
    """With `exact` (coerce_float=False) a DECIMAL stays a Decimal; pandas
    otherwise makes floats of Decimals, as it does for every driver."""
    assert list(frame.columns) == ["ID", "CUSTOMER", "AMOUNT", "PLACED", "RATE"]
    assert len(frame) == len(rows)
    for (_, got), want in zip(frame.iterrows(), rows):
        assert got["ID"] == want[0] and got["CUSTOMER"] == want[1]
        if want[2] is None:
            assert got["AMOUNT"] is None if exact else pandas.isna(got["AMOUNT"])
        elif exact:
            assert type(got["AMOUNT"]) is Decimal and got["AMOUNT"] == want[2]
        else:
            assert got["AMOUNT"] == float(want[2])
        if want[3] is None:
            assert got["PLACED"] is pandas.NaT
        else:
            assert got["PLACED"] == pandas.Timestamp(want[3])
        assert got["RATE"] == want[4] if want[4] is not None else pandas.isna(got["RATE"])
    assert str(frame["PLACED"].dtype) == "datetime64[ns]"


@pytest.fixture
def orders(conn, table):
    name = table("ID INT, CUSTOMER NVARCHAR(10), AMOUNT DECIMAL(10,2), PLACED TIMESTAMP, RATE DOUBLE")
    conn.cursor().executemany("INSERT INTO %s VALUES (?, ?, ?, ?, ?)" % name, ROWS)
    conn.commit()
    return name


def test_read_sql_query_with_params_and_parse_dates(conn, orders):
    frame = read(conn, SQL % orders, params=[2, "Cy"], parse_dates=["PLACED"], coerce_float=False)
    check(frame, [row for row in ROWS if row[0] >= 2 and row[1] != "Cy"], exact=True)


def test_read_sql_query_in_chunks(conn, orders):
    frames = read(conn, SQL % orders, params=(1, "x"), chunksize=2, parse_dates=["PLACED"])
    assert [len(frame) for frame in frames] == [2, 2, 1]
    check(pandas.concat(frames, ignore_index=True), ROWS, exact=False)
