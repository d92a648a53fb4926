"""LOBs through the voredede module against the loopback test server in its
own process: a BLOB inserted from bytes and fetched whole, the same BLOB
read by a LOB.read(1 MiB) loop, a CLOB of mixed text (ASCII, U+00E9 and
U+1F600) inserted from str and fetched whole, and executemany of rows with
1 KiB CLOBs; then the growth of the process's peak RSS during executemany
of 10 and of 100 rows with a 1 MiB value each, from one bytes object (BLOB)
and from one str (CLOB) shared by all rows, so that the caller's own
buffers do not grow with the rows. Prints MB/s on the client's CPU (user + sys of this process,
time.process_time, which reads the clock to the nanosecond where
getrusage samples) and on the wall clock for the values, and client CPU
per row for executemany; compare the BLOB figures with LOB_bench's native
client_MBps of the same size (a value fetched whole lands in fresh memory:
BM_ReadBLOBIntoFreshMemory/HugePages is its native counterpart).

    PYTHONPATH=build/src/Interfaces/PythonDBAPI /usr/bin/python3 bench/python_lobs.py [MIB [ROWS]]

MIB is the BLOB's size (256 by default; the CLOB has a quarter of it in
characters), ROWS the executemany rows (10,000). The server keeps the
values in a SQLite file, which needs that much free disk.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import voredede  # noqa: E402
from testserver import TestServer  # noqa: E402

MIB = 1 << 20


def cpu():
    return time.process_time()


def measure(name, size, work, repeat=3):
    """The best of `repeat` runs of work(), which returns the bytes it moved."""
    best = None
    for _ in range(repeat):
        c0, w0 = cpu(), time.perf_counter()
        moved = work()
        c1, w1 = cpu(), time.perf_counter()
        assert moved == size, "%s: %d bytes instead of %d" % (name, moved, size)
        run = (c1 - c0, w1 - w0)
        best = run if best is None or run[0] < best[0] else best
    c, w = best
    print("%-22s %8.1f MiB  client %8.1f MB/s  wall %8.1f MB/s" % (name, size / MIB, size / 1e6 / c, size / 1e6 / w))


def main():
    args = sys.argv[1:]
    mib = int(args[0]) if args else 256
    rows = int(args[1]) if len(args) > 1 else 10000
    blob = bytes(range(256)) * (mib * MIB // 256)
    # A quarter of the size in characters of mixed width.
    text = ("a\u00e9\U0001F600" * (mib * MIB // 16))
    with TestServer(args=["--no-recording"], timeout=120) as server:
        conn = voredede.connect("127.0.0.1:%d" % server.ports[0], "", "SYSTEM", "Manager1", None)
        cur = conn.cursor()
        cur.execute("CREATE TABLE BENCH_LOB (K INT, B BLOB, C CLOB)")
        keys = iter(range(1, 1 << 30))

        def insert_blob():
            cur.execute("INSERT INTO BENCH_LOB (K, B) VALUES (?, ?)", (next(keys), blob))
            return len(blob)

        def fetch_blob():
            cur.execute("SELECT B FROM BENCH_LOB WHERE K = 1")
            (value,) = cur.fetchone()
            return len(value)

        def read_blob():
            cur.execute("SELECT B FROM BENCH_LOB WHERE K = 1")
            (lob,) = cur.fetchone(uselob=1)
            moved = 0
            piece = lob.read(MIB)
            while piece is not None:
                moved += len(piece)
                piece = lob.read(MIB)
            return moved

        measure("BLOB insert from bytes", len(blob), insert_blob)
        measure("BLOB fetch whole", len(blob), fetch_blob)
        measure("BLOB LOB.read(1 MiB)", len(blob), read_blob)
        cur.execute("DELETE FROM BENCH_LOB")

        utf8 = len(text.encode("utf-8"))

        def insert_clob():
            cur.execute("INSERT INTO BENCH_LOB (K, C) VALUES (?, ?)", (next(keys), text))
            return utf8

        fetched = []

        def fetch_clob():
            cur.execute("SELECT C FROM BENCH_LOB")
            fetched[:] = cur.fetchone()
            return utf8

        measure("CLOB insert mixed", utf8, insert_clob, repeat=1)
        measure("CLOB fetch mixed", utf8, fetch_clob, repeat=1)
        assert fetched == [text]
        del fetched[:]
        cur.execute("DELETE FROM BENCH_LOB")

        many = tuple((i, ("%08d" % i) + "x" * 1016) for i in range(rows))
        c0, w0 = cpu(), time.perf_counter()
        done = cur.executemany("INSERT INTO BENCH_LOB (K, C) VALUES (?, ?)", many)
        c1, w1 = cpu(), time.perf_counter()
        assert done == (True,) * rows
        print("%-22s %8d rows  client CPU %7.2f us/row  wall %7.2f s" % ("executemany 1 KiB CLOB", rows,
                                                                         (c1 - c0) * 1e6 / rows, w1 - w0))
        cur.execute("DELETE FROM BENCH_LOB")

        value = bytes(range(256)) * (MIB // 256)
        text_value = "x" * MIB
        for label, column, shared in (("BLOB from bytes", "B", value), ("CLOB from str", "C", text_value)):
            peaks = []
            for n in (10, 100):
                batch = tuple((i, shared) for i in range(n))
                before = status_bytes("VmRSS")
                reset_peak_rss()
                done = cur.executemany("INSERT INTO BENCH_LOB (K, %s) VALUES (?, ?)" % column, batch)
                peaks.append(max(0, status_bytes("VmHWM") - before))
                assert done == (True,) * n
                cur.execute("DELETE FROM BENCH_LOB")
            print("%-22s peak RSS growth  10 rows %7.1f MiB  100 rows %7.1f MiB" % (
                "executemany " + label, peaks[0] / MIB, peaks[1] / MIB))
        conn.close()
    return 0


def status_bytes(key):
    """A line of /proc/self/status ("VmRSS", "VmHWM") in bytes."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak_rss():
    """Starts the peak RSS anew at the current RSS."""
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")


if __name__ == "__main__":
    sys.exit(main())
