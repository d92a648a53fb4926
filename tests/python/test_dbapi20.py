"""The public PEP 249 conformance suite, run against the loopback test
server. dbapi20.py beside this file is the suite as published (public
domain, "This software is Public Domain and may be used without
restrictions", its header says), copied unchanged.

The module passes every case of it but those that ask for an answer the
module's own calls fix otherwise; each such case is skipped below with its
reason, and the module's answer is checked by a test of its own."""

import contextlib
import unittest

import pytest

import dbapi20
import voredede
from conftest import PASSWORD, USER


class TestDatabaseApi20(dbapi20.DatabaseAPI20Test):
    driver = voredede

    @pytest.fixture(autouse=True)
    def _address(self, server):
        self.connect_args = ("127.0.0.1:%d" % server.ports[0], "", USER, PASSWORD, None)

    @contextlib.contextmanager
    def connected(self):
        """A cursor of a new connection, closed at the end."""
        con = self._connect()
        try:
            yield con.cursor()
        finally:
            con.close()

    @unittest.skip("fetchone() without a result set answers None, where the suite wants an Error: fetchone is "
                   "the module's own call (see test_fetchone_without_a_result_set_answers_none)")
    def test_fetchone(self):
        pass

    @unittest.skip("description without a result set is the empty tuple, not None: the attribute is the tuple "
                   "description() returns, () there (see test_description_without_a_result_set_is_empty)")
    def test_description(self):
        pass

    @unittest.skip("callproc takes the whole CALL text with its markers, not a procedure's name "
                   "(see test_nextset)")
    def test_callproc(self):
        pass

    def test_nextset(self):
        # The suite leaves this case to the driver: a procedure's result
        # rows, then no further result.
        with self.connected() as cur:
            assert cur.callproc("CALL ROWS_AND_TOTAL(?, ?)", (3, None)) == (3, 6)
            assert cur.fetchall() == [(1, "row 1"), (2, "row 2"), (3, "row 3")]
            assert cur.nextset() is None

    def test_setoutputsize(self):
        # Accepted and without effect: values of any length are read whole.
        with self.connected() as cur:
            self.executeDDL1(cur)
            cur.setoutputsize(2, 0)
            cur.execute("insert into %sbooze values (?)" % self.table_prefix, ("Victoria Bitter",))
            cur.execute("select name from %sbooze" % self.table_prefix)
            assert cur.fetchall() == [("Victoria Bitter",)]

    # The module's answers where the suite's cases above are skipped.

    def test_fetchone_without_a_result_set_answers_none(self):
        with self.connected() as cur:
            assert cur.fetchone() is None
            self.executeDDL1(cur)
            assert cur.fetchone() is None
            # The calls PEP 249 adds raise there, as the suite wants.
            self.assertRaises(voredede.ProgrammingError, cur.fetchall)
            self.assertRaises(voredede.ProgrammingError, cur.fetchmany)

    def test_description_without_a_result_set_is_empty(self):
        with self.connected() as cur:
            self.executeDDL1(cur)
            assert cur.description == () and not cur.description and cur.description() == ()
            cur.execute("select name from %sbooze" % self.table_prefix)
            assert len(cur.description) == 1 and len(cur.description[0]) == 7
            assert cur.description[0][0].lower() == "name"
            assert cur.description[0][1] == voredede.STRING
            self.executeDDL2(cur)
            assert cur.description == ()

    def test_executemany_with_a_tuple(self):
        with self.connected() as cur:
            self.executeDDL1(cur)
            sql = "insert into %sbooze values (?)" % self.table_prefix
            with pytest.raises(voredede.Error) as refused:
                cur.executemany(sql, [{"beer": "Cooper's"}])
            assert refused.value.args == (0, "Parameters are positional, one per ? marker: give a sequence "
                                             "(tuple or list), not a dictionary")
            assert cur.executemany(sql, (("Cooper's",), ("Boag's",))) == (True, True)
            assert cur.rowcount == 2
            cur.execute("select name from %sbooze order by name" % self.table_prefix)
            assert cur.fetchall() == [("Boag's",), ("Cooper's",)]
