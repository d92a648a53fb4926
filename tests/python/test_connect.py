"""Import and connect: the exception classes, logons, connect properties
and logon failures."""

import os
import subprocess
import sys
import textwrap

import pytest

import voredede
from conftest import PASSWORD, USER

HIERARCHY = [
    ("Error", "Exception", True),
    ("Warning", "Exception", True),
    ("Warning", "Error", False),
    ("InterfaceError", "Error", True),
    ("DatabaseError", "Error", True),
    ("InterfaceError", "DatabaseError", False),
    ("InternalError", "DatabaseError", True),
    ("OperationalError", "DatabaseError", True),
    ("ProgrammingError", "DatabaseError", True),
    ("IntegrityError", "DatabaseError", True),
    ("DataError", "DatabaseError", True),
    ("NotSupportedError", "DatabaseError", True),
]


@pytest.mark.parametrize("sub,base,expected", HIERARCHY)
def test_exception_hierarchy(sub, base, expected):
    base_class = Exception if base == "Exception" else getattr(voredede, base)
    sub_class = getattr(voredede, sub)
    assert issubclass(sub_class, base_class) is expected
    assert sub_class.__name__ == sub and sub_class.__module__ == "voredede"


def test_module_surface():
    names = {n for n in dir(voredede) if not n.startswith("__")}
    pep249 = {"apilevel", "threadsafety", "paramstyle", "Date", "Time", "Timestamp", "DateFromTicks",
              "TimeFromTicks", "TimestampFromTicks", "Binary", "STRING", "BINARY", "NUMBER", "DATETIME", "ROWID"}
    assert names == {h[0] for h in HIERARCHY} | {"connect", "LOB"} | pep249


@pytest.mark.parametrize("user,password", [
    (USER, PASSWORD),
    (USER.encode(), PASSWORD.encode()),
    ("ÄRGER", "pässwort"),
    ("ÄRGER".encode(), "pässwort".encode()),
])
def test_logon_with_str_and_bytes(connect, user, password):
    conn = connect(user, password)
    assert conn.checkconnection() is True
    cur = conn.cursor()
    assert cur.execute("SELECT 1 FROM DUMMY") is True
    assert cur.fetchone() == (1,)


def parameter_type(conn):
    cur = conn.cursor()
    cur.execute("CREATE TABLE IF NOT EXISTS PROPS (STAMP TIMESTAMP)")
    cur.execute("INSERT INTO PROPS VALUES (?)", (None,))
    return cur.parameter_description()[0][1]


@pytest.mark.parametrize("properties,mapped", [
    (None, True),
    ({}, True),
    ({"compatiblemetadata": "0"}, False),
    ({b"CompatibleMetaData": b"0"}, False),
    ({"COMPATIBLEMETADATA": "1"}, True),
])
def test_properties_upper_cased_and_default_added_when_absent(connect, properties, mapped):
    # With COMPATIBLEMETADATA on, a TIMESTAMP parameter is described as the
    # old TIMESTAMP type (16) rather than its wire type (61).
    assert parameter_type(connect(properties=properties)) == (16 if mapped else 61)


@pytest.mark.parametrize("key", [1, None, "", b"", ("A",)])
def test_property_key_must_be_text(connect, key):
    with pytest.raises(voredede.Error) as raised:
        connect(properties={key: "1", "RECONNECT": "0"})
    assert raised.value.args[0] == 0
    assert repr(key) in raised.value.args[1]


def test_property_value_must_be_text_or_none(connect):
    with pytest.raises(TypeError):
        connect(properties={"RECONNECT": 1})


@pytest.mark.parametrize("user,password,text", [
    (None, PASSWORD, "'user' argument must be a string."),
    (1, PASSWORD, "'user' argument must be a string."),
    (USER, None, "'password' argument must be a string."),
])
def test_user_and_password_must_be_text(connect, user, password, text):
    with pytest.raises(voredede.Error) as raised:
        connect(user, password)
    assert raised.value.args == (0, text)
    assert voredede.Error.errorcode == 0 and voredede.Error.errortext == text


def test_wrong_password_raises_the_servers_error(connect):
    with pytest.raises(voredede.Error) as raised:
        connect(USER, "wrong")
    code, text = raised.value.args
    assert code != 0 and text
    assert (voredede.Error.errorcode, voredede.Error.errortext) == (code, text)
    assert (raised.value.errorcode, raised.value.errortext) == (code, text)


def test_objects_come_only_from_their_factories(conn):
    with pytest.raises(TypeError):
        type(conn)()
    with pytest.raises(TypeError):
        type(conn.cursor())()


def test_connection_methods(conn):
    conn.setautocommit(0)
    assert conn.getautocommit() is False
    conn.setautocommit(2)
    assert conn.getautocommit() is True
    assert conn.getproperty("NO SUCH PROPERTY") is None
    with pytest.raises(voredede.Error) as raised:
        conn.getproperty("Ä")
    assert raised.value.args == (0, "The key must be ASCII")
    conn.setclientinfo("APPLICATION", "tests")
    conn.setclientinfo(b"APPLICATIONUSER", None)
    cur = conn.cursor()
    conn.close()
    assert conn.checkconnection() is False
    assert cur.isconnected() is False


# Run in a process of its own: with no memory to grow into and every free
# block of the C heap taken, the library cannot make a statement.
NO_MEMORY_FOR_A_CURSOR = textwrap.dedent("""
    import ctypes, resource, sys
    import voredede

    conn = voredede.connect("127.0.0.1:" + sys.argv[1], "", sys.argv[2], sys.argv[3], None)
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    libc.free.argtypes = [ctypes.c_void_p]
    taken = (ctypes.c_void_p * 4000000)()
    count = 0
    # The interpreter's small objects come from its own arenas, which cannot
    # grow either: most of these are dropped again, leaving free pools in
    # arenas that the few kept hold open.
    room = [bytes(n % 480) for n in range(200000)]
    for n in range(len(room)):
        if n % 2000:
            room[n] = None
    data = [int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmData:")][0]
    soft, hard = resource.getrlimit(resource.RLIMIT_DATA)
    resource.setrlimit(resource.RLIMIT_DATA, (data, hard))
    try:
        for size in [1 << 20, 1 << 16, 1 << 12] + list(range(1024, 0, -8)):
            while count < len(taken):
                block = libc.malloc(size)
                if not block:
                    break
                taken[count] = block
                count += 1
        try:
            made = conn.cursor()
        except BaseException as e:
            made = e
    finally:
        for i in range(count):
            libc.free(taken[i])
        resource.setrlimit(resource.RLIMIT_DATA, (soft, hard))
    assert count < len(taken), "the heap was not emptied"
    print(repr(made))
    cur = conn.cursor()
    cur.execute("SELECT 1 FROM DUMMY")
    print(cur.fetchone())
""")


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator ends the process instead of failing an allocation")
def test_cursor_that_cannot_be_made_raises_the_memory_error(server):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(voredede.__file__))
    done = subprocess.run([sys.executable, "-c", NO_MEMORY_FOR_A_CURSOR, str(server.ports[0]), USER, PASSWORD],
                          env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    # The library's error where the cursor is asked for (a None failed later,
    # far from the cause), and the connection makes cursors again once there
    # is memory.
    assert done.stdout.split("\n") == ["OperationalError(-10760, 'Memory allocation failed.')", "(1,)", ""]


class TlsOnlyPeer:
    """Takes one client, reads its plain initial request and answers it as a
    server that waits for a TLS hello does: with a TLS alert record. Then it
    closes, or waits until the client has closed."""

    ALERT = bytes([0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x32])

    def __init__(self, then_close):
        import socket
        import threading

        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.then_close = then_close
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        client, _ = self.listener.accept()
        with client:
            request = b""
            while len(request) < 14:
                chunk = client.recv(14 - len(request))
                if not chunk:
                    return
                request += chunk
            client.sendall(self.ALERT)
            if not self.then_close:
                while client.recv(64):
                    pass

    def close(self):
        self.thread.join()
        self.listener.close()


@pytest.mark.parametrize("then_close", [True, False], ids=["closed", "silent"])
def test_a_plain_connect_to_a_server_that_expects_tls_says_so(then_close):
    peer = TlsOnlyPeer(then_close)
    try:
        with pytest.raises(voredede.Error) as refused:
            voredede.connect("127.0.0.1:%d" % peer.port, "", USER, PASSWORD, {"CONNECTTIMEOUT": "300"})
    finally:
        peer.close()
    assert refused.value.args == (
        -10709, "Connection failed (RTE:[200110] The server answered with a TLS record: it may expect TLS "
        "(connect property ENCRYPT), connecting to 127.0.0.1:%d)" % peer.port)
