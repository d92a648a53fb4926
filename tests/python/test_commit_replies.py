"""A reply to COMMIT that names another statement's function code, while its
transaction flags say the transaction committed, leaves unknown whether it
did: commit() raises the session's end (-10807) and never returns as if it
had committed. The replies are the server's own, their function code
rewritten on the way by a relay between the module and the server."""

import socket
import struct
import threading

import pytest

import voredede
from relay import listen_on_a_new_port

HANDSHAKE_REQUEST = 14
HANDSHAKE_REPLY = 8
HEADER = 32
MESSAGE_TYPE_AT = HEADER + 13  # of the first segment of a request
FUNCTION_CODE_AT = HEADER + 14  # of the first segment of a reply
MESSAGE_TYPE_COMMIT = 67

FUNCTION_CODE_NIL = 0
FUNCTION_CODE_INSERT = 2
FUNCTION_CODE_SELECT = 5
FUNCTION_CODE_ROLLBACK = 12

CONNECTION_DOWN = -10807


def _read(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def _packet(sock):
    header = _read(sock, HEADER)
    if header is None:
        return None
    (var_part,) = struct.unpack_from("<I", header, 12)
    body = _read(sock, var_part)
    return None if body is None else header + body


class CommitRewriter:
    """Relays one client's session to the server, packet by packet (the
    client waits for each reply before it sends again), and writes
    `function_code` into the reply to the next COMMIT request."""

    def __init__(self, port):
        self.port = port
        self.function_code = None
        self.listener = listen_on_a_new_port()
        self.threads = []

    @property
    def address(self):
        return "127.0.0.1:%d" % self.listener.getsockname()[1]

    def accept(self):
        thread = threading.Thread(target=self._relay, daemon=True)
        self.threads.append(thread)
        thread.start()

    def _relay(self):
        try:
            client, _ = self.listener.accept()
        except OSError:  # closed before a client came: nothing to relay
            return
        server = socket.create_connection(("127.0.0.1", self.port))
        with client, server:
            shake = _read(client, HANDSHAKE_REQUEST)
            if shake is None:
                return
            server.sendall(shake)
            shake = _read(server, HANDSHAKE_REPLY)
            if shake is None:
                return
            client.sendall(shake)
            while True:
                request = _packet(client)
                if request is None:
                    return
                server.sendall(request)
                reply = _packet(server)
                if reply is None:
                    return
                if (len(request) > MESSAGE_TYPE_AT and request[MESSAGE_TYPE_AT] == MESSAGE_TYPE_COMMIT
                        and self.function_code is not None and len(reply) >= FUNCTION_CODE_AT + 2):
                    reply = bytearray(reply)
                    struct.pack_into("<h", reply, FUNCTION_CODE_AT, self.function_code)
                    self.function_code = None
                client.sendall(bytes(reply))

    def close(self):
        # A close alone leaves a relay that waits for a client in accept().
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:  # never listened or already shut
            pass
        self.listener.close()
        for thread in self.threads:
            thread.join()


@pytest.fixture
def rewriter(server):
    relay = CommitRewriter(server.ports[0])
    yield relay
    relay.close()


@pytest.mark.parametrize("function_code", [FUNCTION_CODE_ROLLBACK, FUNCTION_CODE_NIL, FUNCTION_CODE_SELECT,
                                           FUNCTION_CODE_INSERT],
                         ids=["ROLLBACK", "NIL", "SELECT", "INSERT"])
def test_commit_answered_with_another_function_code_raises(rewriter, conn, table, function_code):
    name = table("A INT")
    conn.commit()
    rewriter.accept()
    conn = voredede.connect(rewriter.address, "", "SYSTEM", "Manager1", {"RECONNECT": "0"})
    try:
        conn.setautocommit(0)
        conn.cursor().execute("INSERT INTO %s VALUES (1)" % name)
        rewriter.function_code = function_code
        with pytest.raises(voredede.Error) as raised:
            conn.commit()
        code, text = raised.value.args
        assert code == CONNECTION_DOWN
        assert "whether the transaction ended is unknown" in text
        # The session went with the reply: nothing more runs on it.
        with pytest.raises(voredede.Error):
            conn.cursor().execute("SELECT 1 FROM %s" % name)
    finally:
        try:
            conn.close()
        except voredede.Error:
            pass
