"""A sample session with the voredede module against the loopback test
server, which it starts and stops itself: connect, create a table, insert
rows with parameters of each kind, select and print them, commit.

    PYTHONPATH=build/src/Interfaces/PythonDBAPI /usr/bin/python3 tests/python/demo.py
"""

import datetime
import decimal
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import voredede  # noqa: E402
from testserver import TestServer  # noqa: E402


def main():
    with TestServer() as server:
        conn = voredede.connect("127.0.0.1:%d" % server.ports[0], "", "SYSTEM", "Manager1", None)
        conn.setautocommit(0)
        cur = conn.cursor()
        cur.execute("CREATE TABLE DEMO (ID INT, NAME NVARCHAR(20), CODE VARCHAR(10), PRICE DECIMAL(10,2), "
                    "RATIO DOUBLE, DATA VARBINARY(8), STAMP TIMESTAMP)")
        rows = [
            (1, "alpha", b"A-1", decimal.Decimal("1.50"), 0.25, b"\x00\x01", datetime.datetime(2024, 1, 2, 3, 4, 5)),
            (2, "bêta \U0001F600", b"B-2", decimal.Decimal("123.45"), -2.5, bytearray(b"\xff"),
             datetime.datetime(2024, 2, 29, 13, 14, 15, 123456)),
            (3, None, None, None, None, None, None),
        ]
        for row in rows:
            cur.execute("INSERT INTO DEMO VALUES (?, ?, ?, ?, ?, ?, ?)", row)
        conn.commit()
        cur.execute("SELECT ID, NAME, CODE, PRICE, RATIO, DATA, STAMP FROM DEMO ORDER BY ID")
        print("columns:", ", ".join(d[0] for d in cur.description()))
        count = 0
        while True:
            row = cur.fetchone()
            if row is None:
                break
            count += 1
            print(row)
        conn.commit()
        conn.close()
        if count != len(rows):
            print("demo: expected %d rows, read %d" % (len(rows), count))
            return 1
        print("demo: %d rows inserted, selected and committed" % count)
        return 0


if __name__ == "__main__":
    sys.exit(main())
