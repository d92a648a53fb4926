"""One hot path of the voredede module, repeated, for hot_path_instructions.py
to count under callgrind: the script starts the loopback server in a process
of its own, sets the work up, and then makes the work's module call N times.
Callgrind collects only inside that call's C function (its name is in
hot_path_instructions.py), so the interpreter's own work between the calls
is not counted, and every call of it here is one of the N.

    python_hot_path_work.py TESTSERVER WORK N

WORK:
  fetchone  cursor.fetchone() of a row of (INT, VARCHAR(20), DECIMAL(10,2),
            DOUBLE, TIMESTAMP) from a result of N rows
  execute   cursor.execute() of a prepared INSERT of such a row, its five
            values as parameters: one round trip
Exit code 0 when every call succeeded.
"""

import datetime
import decimal
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
import voredede  # noqa: E402
from testserver import TestServer  # noqa: E402

COLUMNS = "(I INT, V VARCHAR(20), D DECIMAL(10,2), F DOUBLE, TS TIMESTAMP)"
PRICE = decimal.Decimal("1234.56")
STAMP = datetime.datetime(2024, 2, 29, 13, 45, 30, 123456)


def fetchone(cursor, n):
    cursor.execute("CREATE TABLE T5 " + COLUMNS)
    cursor.execute("INSERT INTO T5 WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %d) "
                   "SELECT x, printf('v%%010d', x), printf('%%d.%%02d', x, x %% 100), x * 1.25 + 0.5, "
                   "'2024-02-29 13:45:30.1234567' FROM c" % n)
    cursor.execute("SELECT * FROM T5")
    fetch = cursor.fetchone
    for _ in range(n):
        if fetch() is None:
            raise SystemExit("fewer rows than fetched")


def execute(cursor, n):
    # Not through execute: each call of that is counted.
    cursor.executemany(("CREATE TABLE T5 " + COLUMNS,))
    run = cursor.execute
    # The values are made before the loop: only the call is the work.
    rows = [(i, "row %d" % i, PRICE, i * 1.25, STAMP) for i in range(n)]
    query = "INSERT INTO T5 VALUES (?, ?, ?, ?, ?)"
    for row in rows:
        run(query, row)


WORKS = {"fetchone": fetchone, "execute": execute}


def main(argv):
    if len(argv) != 4 or argv[2] not in WORKS or not argv[3].isdigit():
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with TestServer(executable=argv[1]) as server:
        connection = voredede.connect("127.0.0.1:%d" % server.ports[0], "", "SYSTEM", "Manager1", None)
        connection.setautocommit(True)
        WORKS[argv[2]](connection.cursor(), int(argv[3]))
        connection.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
