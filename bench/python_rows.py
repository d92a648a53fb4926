"""Client CPU per row of the voredede module: inserts N rows into a table
(int, bigint, decimal(18,2), varchar(40), timestamp) on the loopback test
server in its own process, by executemany in batches of 1,000 rows (or,
with --per-row, a prepared execute per row), then fetches them in a plain
fetchone loop. Prints the client's user + sys CPU per row
(resource.getrusage of this process) and the wall time of each phase.

With --datetime it instead fills and fetches four tables of one column each,
INT (the baseline), TIMESTAMP, DATE and TIME, and prints the client CPU per
value of each: dates and times should cost about what a timestamp does.

    PYTHONPATH=build/src/Interfaces/PythonDBAPI /usr/bin/python3 bench/python_rows.py [--per-row] [--datetime] [ROWS]

The loops are plain Python so that a peer driver can run the same ones.
"""

import datetime
import decimal
import os
import resource
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import voredede  # noqa: E402
from testserver import TestServer  # noqa: E402


def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def measure(name, rows, work):
    c0, w0 = cpu(), time.perf_counter()
    done = work()
    c1, w1 = cpu(), time.perf_counter()
    assert done == rows, "%s: %d rows instead of %d" % (name, done, rows)
    print("%-13s %9d rows  client CPU %7.3f us/row  wall %7.2f s" % (name, rows, (c1 - c0) * 1e6 / rows, w1 - w0))


def one_column_tables(conn, cur, rows, batch):
    """Client CPU per value of one column of each date and time type."""
    columns = [
        ("INT", lambda i: i),
        ("TIMESTAMP", lambda i: datetime.datetime(2024, 5, 6, 7, 8, 9, 123000) + datetime.timedelta(seconds=i)),
        ("DATE", lambda i: datetime.date(1900, 1, 1) + datetime.timedelta(days=i % 2900000)),
        ("TIME", lambda i: datetime.time(i // 3600 % 24, i // 60 % 60, i % 60)),
    ]
    for column, value in columns:
        name = "BENCH_%s" % column
        cur.execute("CREATE TABLE %s (V %s)" % (name, column))
        values = [(value(i),) for i in range(rows)]

        def insert():
            sql = "INSERT INTO %s VALUES (?)" % name
            for start in range(0, rows, batch):
                cur.executemany(sql, tuple(values[start:start + batch]))
            conn.commit()
            return rows

        def fetch():
            cur.execute("SELECT V FROM %s" % name)
            n = 0
            while cur.fetchone() is not None:
                n += 1
            return n

        measure("in %s" % column, rows, insert)
        measure("out %s" % column, rows, fetch)


def main():
    args = sys.argv[1:]
    per_row = "--per-row" in args
    datetimes = "--datetime" in args
    args = [a for a in args if a not in ("--per-row", "--datetime")]
    rows = int(args[0]) if args else 1000000
    batch = 1000
    with TestServer(args=["--no-recording"], timeout=60) as server:
        conn = voredede.connect("127.0.0.1:%d" % server.ports[0], "", "SYSTEM", "Manager1", None)
        conn.setautocommit(0)
        cur = conn.cursor()
        if datetimes:
            one_column_tables(conn, cur, rows, batch)
            conn.close()
            return 0
        cur.execute("CREATE TABLE BENCH (A INT, B BIGINT, C DECIMAL(18,2), D VARCHAR(40), E TIMESTAMP)")
        price = decimal.Decimal("12345.67")
        stamp = datetime.datetime(2024, 5, 6, 7, 8, 9, 123000)

        def row(i):
            return (i, i * 1000003, price, "row number %d of the benchmark" % i, stamp)

        def insert():
            sql = "INSERT INTO BENCH VALUES (?, ?, ?, ?, ?)"
            if per_row:
                for i in range(rows):
                    cur.execute(sql, row(i))
            else:
                for start in range(0, rows, batch):
                    cur.executemany(sql, tuple(row(i) for i in range(start, min(start + batch, rows))))
            conn.commit()
            return rows

        def fetch():
            cur.execute("SELECT A, B, C, D, E FROM BENCH")
            n = 0
            while cur.fetchone() is not None:
                n += 1
            return n

        measure("insert" if not per_row else "insert1", rows, insert)
        measure("fetch", rows, fetch)
        conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
