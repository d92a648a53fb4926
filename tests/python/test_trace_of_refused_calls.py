"""The trace of a call that ends on its parameters before it runs: the
result set before is closed and the statement told its row count, as the
calls of the library it makes write them, and nothing is bound or run."""

from conftest import run_in_child
from tracedchild import traced

# The child runs with its trace on (see tracedchild). Each call runs between
# two statements of another cursor that mark it.
CHILD = traced("""
    cur = second.cursor()
    marker = second.cursor()
    name = "TRACED_%d" % os.getpid()
    cur.execute("CREATE TABLE %s (A INT)" % name)
    cur.executemany("INSERT INTO %s VALUES (?)" % name, tuple((i,) for i in range(100)))
    query = "SELECT A FROM %s WHERE A >= ?" % name
    calls = [lambda: cur.execute(query, (object(),)), lambda: cur.execute(query, ()),
             lambda: cur.callproc("CALL INOUT_INTEGER(?, ?)", ("x", None))]
    for k, call in enumerate(calls):
        # A result set the server holds open, half read.
        cur.execute(query, (0,))
        cur.fetchone()
        marker.execute("SELECT 'BEGIN %d' FROM DUMMY" % k)
        try:
            call()
        except voredede.Error:
            pass
        else:
            raise SystemExit("call %d was not refused" % k)
        marker.execute("SELECT 'END %d' FROM DUMMY" % k)
""")


def test_a_call_refused_on_its_parameters_traces_the_close_and_the_row_count(server):
    child, traces = run_in_child(server, CHILD)
    assert child.returncode == 0, child.stderr
    assert len(traces) == 1, len(traces)
    trace = traces[0].decode("utf-8", "replace")
    for k in range(3):
        window = trace[trace.index("SELECT 'BEGIN %d'" % k):trace.index("SELECT 'END %d'" % k)]
        calls = [line.split()[0] for line in window.split("\n") if line.startswith(">")]
        # From the close of the cursor's result set to the execute of the
        # marker after: the close's request, a prepare where the text is
        # new, the row count, and the marker's own close of its result set
        # before.
        begin = calls.index(">Connection::dropCursor")
        end = calls.index(">Statement::clearBatch", begin)
        assert calls[begin + 1] == ">Connection::sqlaexecute", (k, calls)
        assert calls[end - 2:end] == [">Statement::setRowArraySize", ">ResultSet::close"], (k, calls)
        assert ">Statement::setRowArraySize" not in calls[begin + 1:end - 2], (k, calls)
