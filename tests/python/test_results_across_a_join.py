"""A query's result read in part, then prepared INSERTs routed to every volume
(on three volumes a distributed transaction the query's session joins) and a
commit or rollback: the rest of the result reads to its last row, never cut
short as if it had ended."""

import pytest

import voredede
from conftest import PASSWORD, USER
from test_xa_join import key_on
from testserver import TestServer

QUERY = "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 300) SELECT I FROM N"


@pytest.mark.parametrize("end", ["commit", "rollback"])
@pytest.mark.parametrize("volumes", [1, 3])
def test_an_open_result_reads_on_across_a_distributed_write(volumes, end):
    args = ["--user", "%s:%s" % (USER, PASSWORD), "--hash-table", "H:A:%d" % volumes]
    with TestServer(volumes=volumes, args=args) as server:
        address = "127.0.0.1:%d" % server.ports[0]
        admin = voredede.connect(address, "", USER, PASSWORD, None)
        admin.setautocommit(True)
        admin.cursor().execute("CREATE TABLE H (A INT)")
        conn = voredede.connect(address, "", USER, PASSWORD, {"DISTRIBUTION": "STATEMENT"})
        try:
            conn.setautocommit(False)
            query = conn.cursor()
            query.execute(QUERY)
            assert query.fetchone() == (1,)
            insert = conn.cursor()
            # The other volumes first: the query's own session joins their
            # transaction last.
            order = [2, 3, 1] if volumes == 3 else [1]
            for volume in order:
                key = key_on(volume) if volumes == 3 else 1
                insert.execute("INSERT INTO H VALUES (?)", (key,))
            getattr(conn, end)()
            assert [row[0] for row in query.fetchall()] == list(range(2, 301))
            counted = conn.cursor()
            counted.execute("SELECT COUNT(*) FROM H")
            assert counted.fetchone()[0] == (len(order) if end == "commit" else 0)
        finally:
            conn.close()
            admin.close()
