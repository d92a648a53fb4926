"""The relay of the damaged-reply tests sees every session of a connection
to its address. The module remembers where the server's topology said an
address's volumes are; a connect still goes first to the address it was
given: a relay on a port an earlier relay of the process had, which the
system hands out again, sees the sessions of the next connect to it, else a
test that damages replies through it would pass its requests undamaged."""

import socket

import voredede
from relay import MESSAGE_TYPE_EXECUTE, ReplyRewriter

MESSAGE_TYPE_AUTHENTICATE = 65


def test_a_relay_never_takes_a_port_an_earlier_relay_had(server, monkeypatch):
    earlier = ReplyRewriter(server.ports[0])
    again = [earlier.listener.getsockname()[1]]
    try:
        voredede.connect(earlier.address, "", "SYSTEM", "Manager1", None).close()
    finally:
        earlier.close()

    class HandedOutAgain(socket.socket):
        """The system's next free port is the earlier relay's."""

        def bind(self, address):
            if address == ("127.0.0.1", 0) and again:
                # Its sessions' ends may still wait on that port.
                self.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                address = ("127.0.0.1", again.pop())
            super().bind(address)

    monkeypatch.setattr(socket, "socket", HandedOutAgain)
    relay = ReplyRewriter(server.ports[0])
    monkeypatch.undo()
    try:
        seen = []

        def record(request, reply):
            seen.append(request[0])
            return reply

        relay.rewrite(MESSAGE_TYPE_AUTHENTICATE, record)
        relay.rewrite(MESSAGE_TYPE_EXECUTE, record)
        through = voredede.connect(relay.address, "", "SYSTEM", "Manager1", None)
        try:
            through.cursor().execute("SELECT 1 FROM DUMMY WHERE 1 = ?", (1,))
        finally:
            through.close()
        assert len(seen) == 2
    finally:
        relay.close()
    assert relay.failures == []
