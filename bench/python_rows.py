"""Client CPU per row of the voredede module: inserts N rows into a table
(int, bigint, decimal(18,2), varchar(40), timestamp) on the loopback test
server in its own process, by executemany in batches of 1,000 rows (or,
with --per-row, a prepared execute per row), then fetches them in a plain
fetchone loop. Prints the client's user + sys CPU per row
(resource.getrusage of this process) and the wall time of each phase.

    PYTHONPATH=build/src/Interfaces/PythonDBAPI /usr/bin/python3 bench/python_rows.py [--per-row] [ROWS]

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
    print("%-6s %9d rows  client CPU %7.3f us/row  wall %7.2f s" % (name, rows, (c1 - c0) * 1e6 / rows, w1 - w0))


def main():
    args = sys.argv[1:]
    per_row = "--per-row" in args
    args = [a for a in args if a != "--per-row"]
    rows = int(args[0]) if args else 1000000
    batch = 1000
    with TestServer(args=["--no-recording"], timeout=60) as server:
        conn = voredede.connect("127.0.0.1:%d" % server.ports[0], "", "SYSTEM", "Manager1", None)
        conn.setautocommit(0)
        cur = conn.cursor()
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
