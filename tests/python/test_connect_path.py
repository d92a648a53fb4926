"""A connect goes first to the address the program gave, also when an earlier
connect of the process learned from the server's topology that the server
listens elsewhere: a program that reaches its server through a port forward
or a tunnel stays on that path. Here the path is a relay on its own port in
front of the test server; the relay counts the sessions it carried."""

import threading

import pytest

import voredede

USER = "SYSTEM"
PASSWORD = "Manager1"


@pytest.mark.parametrize("properties", [None, {"DISTRIBUTION": "OFF"}, {"DISTRIBUTION": "CONNECTION"}],
                         ids=["default", "distribution-off", "distribution-connection"])
def test_each_connect_goes_through_the_address_given(relay, properties):
    # A connect that went through the relay logged on through it, so the
    # relay accepted its session before the connect returned.
    for made in range(1, 4):
        conn = voredede.connect(relay.address, "", USER, PASSWORD, properties)
        try:
            cursor = conn.cursor()
            cursor.execute("SELECT 1 FROM DUMMY")
            assert cursor.fetchone() == (1,)
        finally:
            conn.close()
        assert relay.sessions() == made


@pytest.mark.parametrize("properties", [None, {"DISTRIBUTION": "OFF"}], ids=["default", "distribution-off"])
def test_a_reconnect_goes_through_the_address_given(server, relay, connect, properties):
    # An earlier connect taught the process where the server listens.
    voredede.connect(relay.address, "", USER, PASSWORD, properties).close()
    conn = voredede.connect(relay.address, "", USER, PASSWORD, properties)
    try:
        conn.setautocommit(True)
        cursor = conn.cursor()
        assert relay.sessions() == 2
        dropper = connect()
        dropper.cursor().execute("ALTER SYSTEM DISCONNECT SESSION '%s'" % conn.getproperty("CONNECTIONID"))
        try:
            cursor.execute("SELECT 1 FROM DUMMY")
        except voredede.Error as lost:
            assert lost.errorcode in (-10108, -10807)
        cursor.execute("SELECT 1 FROM DUMMY")
        assert cursor.fetchone() == (1,)
        assert relay.sessions() == 3
    finally:
        conn.close()


def test_a_lost_session_is_named_by_the_address_given(relay):
    # The server names itself by its own port in the topology of its
    # answer; the program reaches it through the relay, so the text that
    # says which session was lost names the relay's address.
    address = relay.address
    conn = voredede.connect(address, "", USER, PASSWORD, {"RECONNECT": "0"})
    try:
        cursor = conn.cursor()
        cursor.execute("SELECT 1 FROM DUMMY")
        assert cursor.fetchone() == (1,)
        relay.close()  # ends every session it carried, and takes no new one
        with pytest.raises(voredede.Error) as lost:
            cursor.execute("SELECT 1 FROM DUMMY")
        assert lost.value.errorcode == -10807
        assert lost.value.errortext.endswith(", connected to " + address), lost.value.errortext
    finally:
        try:
            conn.close()
        except voredede.Error:  # without RECONNECT the lost session closed the connection
            pass


CANCELLED = 139  # the server's code for a statement cancelled by request


@pytest.mark.parametrize("distribution", [None, "OFF", "CONNECTION", "STATEMENT_ONLY", "STATEMENT"])
def test_a_cancel_goes_through_the_address_its_session_took(server, relay, connect, distribution):
    # The server names itself by its own port: a cancel that logged on there
    # would pass the relay by (and, behind a real forwarder, fail or hand the
    # credentials to whatever listens there).
    properties = None if distribution is None else {"DISTRIBUTION": distribution}
    # An earlier connect taught the process where the server listens.
    voredede.connect(relay.address, "", USER, PASSWORD, properties).close()
    conn = voredede.connect(relay.address, "", USER, PASSWORD, properties)
    try:
        cursor = conn.cursor()
        cursor.execute("SELECT 1 FROM DUMMY")
        assert relay.sessions() == 2
        session = conn.getproperty("CONNECTIONID")
        assert server.command("hold") == "ok"
        outcome = {}

        def run():
            try:
                cursor.execute("SELECT 2 FROM DUMMY")
                outcome["result"] = "returned"
            except voredede.Error as e:
                outcome["error"] = e

        worker = threading.Thread(target=run)
        worker.start()
        try:
            assert int(server.command("held")) >= 0
            assert conn.cancel() is True
        except BaseException:
            server.command("release")
            connect().cursor().execute("ALTER SYSTEM CANCEL SESSION '%s'" % session)
            raise
        finally:
            worker.join()
        assert "result" not in outcome
        assert outcome["error"].errorcode == CANCELLED
        assert relay.sessions() == 3
    finally:
        conn.close()
