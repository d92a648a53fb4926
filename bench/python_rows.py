"""Client CPU of the voredede module on its four main paths, against the
loopback test server in its own process, each with the peak memory of the
process that ran it:

  fetchone        a plain fetchone loop over N rows of (INT, BIGINT,
                  DECIMAL(18,2), VARCHAR(40), TIMESTAMP): us per row
  select1         execute('SELECT 1 FROM DUMMY') and fetchone, repeated:
                  us per round trip
  insert_batches  executemany in batches of 1,000 rows, then commit: us per row
  insert_all      executemany of all N rows in one call, then commit: us per
                  row, and its ratio to insert_batches

Each work runs in a process of its own (this script again, with --work), so
that its peak resident size (ru_maxrss) is its own (this process, whose
peak a child keeps across exec, stays small); the rows to insert are
built before the timed block, and "grew" is the peak's growth over the
timed block, the memory the module itself took for the work. Client CPU is
user + sys of that process (resource.getrusage); the median of --repeat runs.

With --per-row the inserts run one prepared execute per row instead (on
min(N, 100,000) rows). With --datetime it instead fills and fetches four
tables of one column each, INT (the baseline), TIMESTAMP, DATE and TIME, and
prints the client CPU per value of each: dates and times should cost about
what a timestamp does.

    PYTHONPATH=build/src/Interfaces/PythonDBAPI /usr/bin/python3 bench/python_rows.py \
        [--rows N] [--round-trips N] [--repeat N] [--per-row] [--datetime] [--json FILE]

The loops are plain Python so that a peer driver can run the same ones.
"""

import argparse
import datetime
import decimal
import json
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
import voredede  # noqa: E402
from testserver import TestServer  # noqa: E402

USER, PASSWORD = "SYSTEM", "Manager1"
DDL = "(A INT, B BIGINT, C DECIMAL(18,2), D VARCHAR(40), E TIMESTAMP)"
INSERT = "INSERT INTO %s VALUES (?, ?, ?, ?, ?)"
BATCH = 1000
PRICE = decimal.Decimal("12345.67")
STAMP = datetime.datetime(2024, 5, 6, 7, 8, 9, 123000)


def row(i):
    return (i, i * 1000003, PRICE - i % 1000, "row number %d of the benchmark" % i,
            STAMP + datetime.timedelta(microseconds=i * 1000321))


def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def connect(port):
    conn = voredede.connect("127.0.0.1:%d" % port, "", USER, PASSWORD, None)
    conn.setautocommit(0)
    return conn


def fresh_table(cur, name):
    try:
        cur.execute("DROP TABLE %s" % name)
    except voredede.Error:
        pass
    cur.execute("CREATE TABLE %s %s" % (name, DDL))


def insert_batches(conn, cur, name, rows):
    sql = INSERT % name
    for start in range(0, len(rows), BATCH):
        cur.executemany(sql, tuple(rows[start:start + BATCH]))
    conn.commit()


# ---- one work, in a process of its own ----------------------------------------------------------


def run_work(a):
    """Times one work and prints {units, cpu_s, wall_s, peak_mb, grew_mb} as JSON."""
    conn = connect(a.port)
    cur = conn.cursor()
    units = a.rows
    if a.work == "fill":
        fresh_table(cur, "BENCH_FETCH")
        insert_batches(conn, cur, "BENCH_FETCH", [row(i) for i in range(a.rows)])
        conn.close()
        print(json.dumps({}))
        return
    if a.work == "fetchone":
        cur.execute("SELECT * FROM BENCH_FETCH")  # the first block is not timed either
        cur.fetchone()
        units -= 1
        before, c0, w0 = peak_mb(), cpu(), time.perf_counter()
        n = 0
        while cur.fetchone() is not None:
            n += 1
    elif a.work == "select1":
        conn.setautocommit(1)
        for _ in range(min(500, a.round_trips)):
            cur.execute("SELECT 1 FROM DUMMY")
            cur.fetchone()
        units = a.round_trips
        before, c0, w0 = peak_mb(), cpu(), time.perf_counter()
        for _ in range(units):
            cur.execute("SELECT 1 FROM DUMMY")
            cur.fetchone()
        n = units
    else:
        rows = [row(i) for i in range(a.rows)]
        if a.per_row:
            rows = rows[:100000]
            units = len(rows)
        fresh_table(cur, "BENCH_INS")
        conn.commit()
        sql = INSERT % "BENCH_INS"
        before, c0, w0 = peak_mb(), cpu(), time.perf_counter()
        if a.per_row:
            for r in rows:
                cur.execute(sql, r)
            conn.commit()
        elif a.work == "insert_batches":
            insert_batches(conn, cur, "BENCH_INS", rows)
        else:
            cur.executemany(sql, tuple(rows))
            conn.commit()
        n = units
    c1, w1, after = cpu(), time.perf_counter(), peak_mb()
    if n != units:
        raise RuntimeError("%s: %d instead of %d" % (a.work, n, units))
    if a.work.startswith("insert"):
        cur.execute("SELECT COUNT(*) FROM BENCH_INS")
        if cur.fetchone()[0] != units:
            raise RuntimeError("%s: the table lacks rows" % a.work)
        conn.commit()
    conn.close()
    print(json.dumps({"units": units, "cpu_s": c1 - c0, "wall_s": w1 - w0, "peak_mb": after,
                      "grew_mb": after - before}))


# ---- the whole run ------------------------------------------------------------------------------

WORKS = [
    ("fetchone", "fetchone loop", "us/row"),
    ("select1", "SELECT 1 round trip", "us/trip"),
    ("insert_batches", "executemany, batches of 1,000", "us/row"),
    ("insert_all", "executemany, all rows in one call", "us/row"),
]


def child(a, port, work):
    cmd = [sys.executable, os.path.abspath(__file__), "--work", work, "--port", str(port), "--rows", str(a.rows),
           "--round-trips", str(a.round_trips)] + (["--per-row"] if a.per_row else [])
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=3600).stdout
    return json.loads(out.strip().splitlines()[-1])


def one_column_tables(conn, cur, rows):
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
        c0 = cpu()
        for start in range(0, rows, BATCH):
            cur.executemany("INSERT INTO %s VALUES (?)" % name, tuple(values[start:start + BATCH]))
        conn.commit()
        c1 = cpu()
        cur.execute("SELECT V FROM %s" % name)
        n = 0
        while cur.fetchone() is not None:
            n += 1
        c2 = cpu()
        assert n == rows
        print("in %-10s %7.3f us/value   out %-10s %7.3f us/value" %
              (column, (c1 - c0) * 1e6 / rows, column, (c2 - c1) * 1e6 / rows))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--round-trips", type=int, default=20000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--per-row", action="store_true")
    ap.add_argument("--datetime", action="store_true")
    ap.add_argument("--json")
    ap.add_argument("--work", help=argparse.SUPPRESS)
    ap.add_argument("--port", type=int, help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.work:
        run_work(a)
        return 0
    with TestServer(args=["--no-recording"], timeout=60) as server:
        port = server.ports[0]
        conn = connect(port)
        cur = conn.cursor()
        if a.datetime:
            one_column_tables(conn, cur, a.rows)
            conn.close()
            return 0
        conn.close()
        # The fetched table is filled by a child too: Linux keeps a process's
        # peak size across exec, so this process stays small.
        child(a, port, "fill")
        works = [w for w in WORKS if not (a.per_row and w[0] == "insert_all")]
        runs = {w[0]: [] for w in works}
        for _ in range(a.repeat):  # interleaved, so that load changes hit every work alike
            for work, _, _ in works:
                runs[work].append(child(a, port, work))
    result = {}
    print("%-36s %10s %10s %10s %10s" % ("work (median of %d)" % a.repeat, "client CPU", "", "peak MB", "grew MB"))
    for work, label, unit in works:
        r = runs[work]
        per = statistics.median(x["cpu_s"] / x["units"] * 1e6 for x in r)
        peak = max(x["peak_mb"] for x in r)
        grew = statistics.median(x["grew_mb"] for x in r)
        result[work] = {"per_unit_us": round(per, 3), "unit": unit, "peak_mb": round(peak, 1),
                        "grew_mb": round(grew, 1), "units": r[0]["units"], "runs": r}
        if a.per_row and work == "insert_batches":
            label = "execute per row"
        print("%-36s %10.3f %-10s %10.1f %10.1f" % (label, per, unit, peak, grew))
    if "insert_all" in result:
        ratio = result["insert_all"]["per_unit_us"] / result["insert_batches"]["per_unit_us"]
        result["insert_all_to_batches"] = round(ratio, 3)
        print("%-36s %10.2fx" % ("all in one call / batches", ratio))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(result, f, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
