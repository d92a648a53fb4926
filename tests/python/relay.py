"""A relay on loopback between the module and the test server that rewrites
chosen replies on their way back: the server does what the request asks, and
the client gets the damaged answer. Standard library only.

    relay = ReplyRewriter(server.ports[0])  # relays every session from now on
    conn = voredede.connect(relay.address, "", user, password, properties)
    relay.rewrite(MESSAGE_TYPE_EXECUTE, lambda request, reply: damaged(reply))

The client sends one request and waits for its reply before the next, so
the relay reads a request whole, passes it on, reads the reply whole and
hands it back, rewritten when a rewrite is armed for the request's message
type."""

import socket
import struct
import threading

HANDSHAKE_REQUEST = 14
HANDSHAKE_REPLY = 8
PACKET_HEADER = 32
SEGMENT_HEADER = 24
PART_HEADER = 16
MESSAGE_TYPE_AT = PACKET_HEADER + 13  # of the first segment of a request
FUNCTION_CODE_AT = PACKET_HEADER + 14  # of the first segment of a reply

MESSAGE_TYPE_EXECUTE = 13
MESSAGE_TYPE_WRITELOB = 17
MESSAGE_TYPE_COMMIT = 67

PART_KIND_RESULTSET = 5
PART_KIND_ROWSAFFECTED = 12
PART_KIND_WRITELOBREPLY = 30
# A kind no reply part has.
PART_KIND_UNKNOWN = 127


def _read(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def _packet(sock):
    header = _read(sock, PACKET_HEADER)
    if header is None:
        return None
    (var_part,) = struct.unpack_from("<I", header, 12)
    body = _read(sock, var_part)
    return None if body is None else header + body


def parts(reply):
    """(kind, header offset, argument count, data offset, data length) of each
    part of the first segment of `reply`."""
    (count,) = struct.unpack_from("<H", reply, PACKET_HEADER + 8)
    at = PACKET_HEADER + SEGMENT_HEADER
    found = []
    for _ in range(count):
        kind = reply[at]
        (arguments, length) = struct.unpack_from("<hxxxxI", reply, at + 2)
        found.append((kind, at, arguments, at + PART_HEADER, length))
        # The next part starts at the next multiple of 8 after the data.
        at += PART_HEADER + (length + 7) // 8 * 8
    return found


# The ports relays of this process listened on. The module remembers, for
# each address it connected to, where the server's topology said the
# volumes are, and which hosts failed: each relay gets an address the
# process has not met, so that nothing an earlier test's relay left behind
# decides where a test's sessions go.
_ports_had = set()


def listen_on_a_new_port():
    """A socket listening on a loopback port no relay of this process
    listened on before (the system hands a freed port out again)."""
    refused = []
    try:
        while True:
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            port = listener.getsockname()[1]
            if port not in _ports_had:
                _ports_had.add(port)
                listener.listen(4)
                return listener
            # Held until a new port is found, so that it is not handed out again.
            refused.append(listener)
    finally:
        for listener in refused:
            listener.close()


def find_part(reply, kind):
    for part in parts(reply):
        if part[0] == kind:
            return part
    raise AssertionError("the reply has no part of kind %d" % kind)


class ReplyRewriter:
    """Relays every client session to the server, one thread a session (a
    reconnect's new session too), and passes the reply to the next request
    of an armed message type through the rewrite armed for it."""

    def __init__(self, port):
        self.port = port
        self.listener = listen_on_a_new_port()
        self.threads = []
        self.lock = threading.Lock()
        self.armed = {}  # message type -> list of rewrites, the next first
        self.rewritten = 0
        self.sockets = []
        self.failures = []  # what a rewrite raised
        self.acceptor = threading.Thread(target=self._accept, daemon=True)
        self.acceptor.start()

    @property
    def address(self):
        return "127.0.0.1:%d" % self.listener.getsockname()[1]

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:  # closed: no more sessions
                return
            thread = threading.Thread(target=self._relay, args=(client,), daemon=True)
            with self.lock:
                self.threads.append(thread)
                self.sockets.append(client)
            thread.start()

    def sessions(self):
        """How many client sessions the relay accepted so far."""
        with self.lock:
            return len(self.threads)

    def rewrite(self, message_type, change):
        """The reply to the next request of `message_type` goes to the
        client as change(request, reply) gives it."""
        with self.lock:
            self.armed.setdefault(message_type, []).append(change)

    def _take(self, request):
        if len(request) <= MESSAGE_TYPE_AT:
            return None
        with self.lock:
            waiting = self.armed.get(request[MESSAGE_TYPE_AT])
            if not waiting:
                return None
            self.rewritten += 1
            return waiting.pop(0)

    def _relay(self, client):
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
                change = self._take(request)
                if change is not None:
                    try:
                        reply = bytes(change(request, bytearray(reply)))
                    except Exception as failure:  # noqa: BLE001 - kept for the test, which then fails
                        # The session ends: the client must not wait for
                        # a reply that will not come.
                        with self.lock:
                            self.failures.append(failure)
                        return
                try:
                    client.sendall(reply)
                except OSError:  # the client ended the session
                    return

    def close(self):
        # A close alone leaves a relay that waits for a client in accept().
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:  # never listened or already shut
            pass
        self.listener.close()
        self.acceptor.join()
        with self.lock:
            threads = list(self.threads)
            # A session the client still holds ends here.
            for sock in self.sockets:
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:  # closed already
                    pass
        for thread in threads:
            thread.join()
