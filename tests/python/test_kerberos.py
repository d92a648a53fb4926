"""A connect with empty user and password logs on with the user's Kerberos
ticket, against the test server in Kerberos mode; the realm is the one
tests/kerberos/realm.sh makes for the native tests too. A realm that cannot
start fails the test, never skips it."""

import pytest

import voredede
from testserver import KerberosRealm, TestServer

AUTHENTICATE, CONNECT = 65, 66


@pytest.fixture(scope="module")
def realm():
    with KerberosRealm() as running:
        assert running.get_ticket()
        yield running


@pytest.mark.parametrize("user,password", [("", ""), (b"", b"")])
def test_connect_without_user_and_password_logs_on_by_kerberos(realm, user, password):
    with TestServer(args=["--kerberos-user", "TESTER_DB=" + realm.user_principal()]) as server:
        conn = voredede.connect("127.0.0.1:%d" % server.ports[0], "", user, password, None)
        try:
            # Two rounds of tokens, then the CONNECT that names the user.
            assert server.request_count(AUTHENTICATE) == 2
            assert server.request_count(CONNECT) == 1
            assert conn.checkconnection() is True
            cur = conn.cursor()
            cur.execute("CREATE TABLE K (V INT)")
            cur.execute("INSERT INTO K VALUES (?)", (7,))
            cur.execute("SELECT V FROM K")
            assert cur.fetchone() == (7,)
        finally:
            conn.close()


def test_principal_without_database_user_is_refused(realm):
    with TestServer(args=["--kerberos-user", "TESTER_DB=" + realm.user_principal("other")]) as server:
        with pytest.raises(voredede.Error) as raised:
            voredede.connect("127.0.0.1:%d" % server.ports[0], "", "", "", None)
        # The server's refusal of the first round, and no session.
        assert raised.value.args == (10, "authentication failed, connecting to 127.0.0.1:%d" % server.ports[0])
        assert server.request_count(CONNECT) == 0
