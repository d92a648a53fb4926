"""The trace of fetchone on a result whose columns the cursor met before:
the move to the row and the read of its columns write the lines they write
for a result the cursor meets first, in the same order."""

import re

from conftest import run_in_child
from tracedchild import traced

# The child runs with its trace on (see tracedchild). Each fetchone runs
# between two statements of another cursor that mark it.
CHILD = traced("""
    cur = second.cursor()
    marker = second.cursor()
    name = "FETCHED_%d" % os.getpid()
    cur.execute("CREATE TABLE %s (A INT, B VARCHAR(10), C DOUBLE)" % name)
    cur.execute("INSERT INTO %s VALUES (7, 'seven', 7.5)" % name)
    rows = []
    for k in range(3):
        cur.execute("SELECT A, B, C FROM %s" % name)
        marker.execute("SELECT 'BEGIN %d' FROM DUMMY" % k)
        rows.append(cur.fetchone())
        marker.execute("SELECT 'END %d' FROM DUMMY" % k)
    assert rows == [(7, "seven", 7.5)] * 3, rows
""")


def test_fetchone_of_a_query_run_again_traces_as_the_first(server):
    child, traces = run_in_child(server, CHILD)
    assert child.returncode == 0, child.stderr
    assert len(traces) == 1, len(traces)
    trace = traces[0].decode("utf-8", "replace")
    windows = []
    for k in range(3):
        window = trace[trace.index("SELECT 'BEGIN %d'" % k):trace.index("SELECT 'END %d'" % k)]
        # Addresses, ids and times differ from one result to the next.
        windows.append([re.sub(r"0x[0-9a-fA-F]+|\d+", "#", line) for line in window.split("\n")])
    calls = [line.split()[0] for line in windows[0] if line.startswith(">")]
    assert calls.count(">ResultSet::next") == 1, calls
    assert calls.count(">ResultSet::getObject") == 3, calls
    assert windows[1] == windows[0]
    assert windows[2] == windows[0]
