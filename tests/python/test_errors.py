"""Errors: the server's errors, argument errors that lose no row, and
objects that cannot be made directly."""

import pytest

import voredede


def test_failing_sql_raises_the_servers_code_and_text(cursor):
    with pytest.raises(voredede.Error) as raised:
        cursor.execute("SELECT * FROM NO_SUCH_TABLE")
    code, text = raised.value.args
    assert code != 0 and "NO_SUCH_TABLE" in text
    assert (raised.value.errorcode, raised.value.errortext) == (code, text)
    assert (voredede.Error.errorcode, voredede.Error.errortext) == (code, text)


def test_bad_fetch_argument_loses_no_row(cursor, table):
    name = table("A INT")
    for i in range(3):
        cursor.execute("INSERT INTO %s VALUES (?)" % name, (i,))
    cursor.execute("SELECT A FROM %s ORDER BY A" % name)
    assert cursor.fetchone() == (0,)
    with pytest.raises(TypeError):
        cursor.fetchone(uselob="x")
    assert cursor.fetchone() == (1,)


@pytest.mark.parametrize("call,text", [
    (lambda c: c.execute(None), "operation[,parameters][,iscall] is necessary"),
    (lambda c: c.execute(5), "'operation' argument must be a string."),
    (lambda c: c.execute("SELECT 1 FROM DUMMY", "1"), "'parameters' argument should be a tuple or a dictionary"),
    (lambda c: c.execute("SELECT ? FROM DUMMY", ()), "Parameter[1] is required"),
    (lambda c: c.set_resultset_holdability(2), "Invalid holdability type[2]"),
    (lambda c: c.callproc(), "procname[,parameters] is necessary"),
])
def test_argument_errors(cursor, call, text):
    with pytest.raises(voredede.Error) as raised:
        call(cursor)
    assert raised.value.args == (0, text)


def test_refused_fetch_size_raises_and_keeps_the_rows(cursor, table):
    name = table("A INT")
    for i in range(3):
        cursor.execute("INSERT INTO %s VALUES (?)" % name, (i,))
    cursor.execute("SELECT A FROM %s ORDER BY A" % name)
    with pytest.raises(voredede.Error) as raised:
        cursor.setfetchsize(-1)
    assert raised.value.args[0] == -10513
    assert [cursor.fetchone() for _ in range(4)] == [(0,), (1,), (2,), None]


def test_failed_scroll_leaves_no_position(cursor, table):
    name = table("A INT")
    cursor.execute("INSERT INTO %s VALUES (?)" % name, (1,))
    cursor.execute("SELECT A FROM %s" % name)
    with pytest.raises(voredede.Error):
        cursor.absolute(5)
    assert cursor.fetchone() == (1,)
    assert cursor.fetchone() is None


def _dead_address():
    # A loopback port nothing listens on: bound and never listened.
    import socket
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    return holder, "127.0.0.1:%d" % holder.getsockname()[1]


@pytest.mark.parametrize("case", ["unreachable", "bad port", "bad time-out", "unconvertible password",
                                  "wrong password"])
def test_every_connect_error_carries_the_state_of_its_class(server, case):
    address = "127.0.0.1:%d" % server.ports[0]
    password, properties, holder = "Manager1", None, None
    if case == "unreachable":
        holder, address = _dead_address()
        # The port may have served a test server this process reached before;
        # a connect that fails there goes on to that server's other volumes,
        # whose ports a server of a test run beside this one may hold by now.
        # Only the address given is tried.
        properties = {"DISTRIBUTION": "OFF"}
    elif case == "bad port":
        address += "abc"
    elif case == "bad time-out":
        properties = {"CONNECTTIMEOUT": "soon"}
    elif case == "unconvertible password":
        password = b"Manager\xff"
    else:
        password = "not the password"
    expected = {"unreachable": (-10709, "08001"), "bad port": (-10709, "08001"),
                "bad time-out": (-10709, "08001"), "unconvertible password": (-10408, "22021"),
                "wrong password": (10, "28000")}[case]
    try:
        with pytest.raises(voredede.Error) as raised:
            voredede.connect(address, "", "SYSTEM", password, properties)
    finally:
        if holder is not None:
            holder.close()
    assert (raised.value.errorcode, raised.value.sqlstate) == expected, raised.value.errortext


# Each text names what was wrong and where: the address as the program gave
# it (a byte beyond ASCII as \xNN, never as a Latin-1 character), the bad
# port, or the host that refused the logon.
@pytest.mark.parametrize("address, password, text", [
    ("127.0.0.1:{port}\u0660", "Manager1",
     "Connect failed (invalid port '{port}\\xd9\\xa0' in address '127.0.0.1:{port}\\xd9\\xa0': a port is a number "
     "from 1 to 65535)"),
    ("127.0.0.1:{port}abc", "Manager1",
     "Connect failed (invalid port '{port}abc' in address '127.0.0.1:{port}abc': a port is a number from 1 to 65535)"),
    ("127.0.0.1:+{port}", "Manager1",
     "Connect failed (invalid port '+{port}' in address '127.0.0.1:+{port}': a port is a number from 1 to 65535)"),
    ("127.0.0.1: {port}", "Manager1",
     "Connect failed (invalid port ' {port}' in address '127.0.0.1: {port}': a port is a number from 1 to 65535)"),
    ("127.0.0.1:{port}\t", "Manager1",
     "Connect failed (invalid port '{port}\\x09' in address '127.0.0.1:{port}\\x09': a port is a number from 1 to "
     "65535)"),
    ("127.0.0.1:-33123", "Manager1",
     "Connect failed (invalid port '-33123' in address '127.0.0.1:-33123': a port is a number from 1 to 65535)"),
    ("127.0.0.1:98659", "Manager1",
     "Connect failed (invalid port '98659' in address '127.0.0.1:98659': a port is a number from 1 to 65535)"),
    ("::1:{port}", "Manager1",
     "Connect failed (invalid port ':1:{port}' in address '::1:{port}': a port is a number from 1 to 65535; an IPv6 "
     "address goes in brackets, as in [::1]:port)"),
    ("127.0.0.1:{port}\\xd9", "Manager1",
     "Connect failed (invalid port '{port}\\x5cxd9' in address '127.0.0.1:{port}\\x5cxd9': a port is a number "
     "from 1 to 65535)"),
    ("localhost", "Manager1",
     "Connect failed (no port in address 'localhost': an address without a port names no host to try; "
     "give host:port)"),
    ("127.0.0.1:{port}", "not the password", "authentication failed, connecting to 127.0.0.1:{port}"),
])
def test_connect_errors_name_the_address_port_or_host(server, address, password, text):
    port = server.ports[0]
    with pytest.raises(voredede.Error) as raised:
        voredede.connect(address.format(port=port), "", "SYSTEM", password, None)
    assert raised.value.errortext == text.format(port=port)


# Once a session has told the process which host it reached, a later connect
# to that host by another of its names still reads as that connect wrote it,
# whether or not the process may go on to the hosts it learned.
@pytest.mark.parametrize("known, given, distribution", [
    ("localhost:{port}", "127.0.0.1:{port}", "STATEMENT"),
    ("localhost:{port}", "127.0.0.1:{port}", "OFF"),
    ("127.0.0.1:{port}", "LocalHost:{port}", "OFF"),
    ("127.0.0.1:{port}", "nohost.invalid:1;127.0.0.1:{port}", "OFF"),
])
def test_a_refused_logon_names_the_address_of_its_own_connect(server, known, given, distribution):
    port = server.ports[0]
    properties = {"DISTRIBUTION": distribution}
    first = voredede.connect(known.format(port=port), "", "SYSTEM", "Manager1", properties)
    try:
        with pytest.raises(voredede.Error) as raised:
            voredede.connect(given.format(port=port), "", "SYSTEM", "not the password", properties)
    finally:
        first.close()
    assert raised.value.args == (10, "authentication failed, connecting to %s" % given.format(port=port).split(";")[-1])


# A host that does not resolve is named as the program wrote it, each byte
# beyond ASCII as \xNN, and the resolver was asked for the name's UTF-8
# bytes: never for a Latin-1 reading of them, converted once more.
@pytest.mark.parametrize("host, shown", [
    ("nohost.invalid", "nohost.invalid"),
    ("h\u00f4st.invalid", "h\\xc3\\xb4st.invalid"),  # a Latin-1 character
    ("h\u20acst.invalid", "h\\xe2\\x82\\xacst.invalid"),  # three bytes in UTF-8
    ("h\u0660st.invalid", "h\\xd9\\xa0st.invalid"),  # a digit beyond ASCII
])
def test_a_host_that_does_not_resolve_is_named_as_written(host, shown):
    import socket
    with pytest.raises(socket.gaierror) as resolved:
        socket.getaddrinfo(host.encode("utf-8"), 1, socket.AF_UNSPEC, socket.SOCK_STREAM, socket.IPPROTO_TCP)
    with pytest.raises(voredede.Error) as raised:
        voredede.connect(host + ":1", "", "SYSTEM", "Manager1", None)
    assert raised.value.errortext == (
        "Connection failed (RTE:[89001] Cannot resolve host name '%s' rc=%d: %s, connecting to %s:1)"
        % (shown, resolved.value.errno, resolved.value.strerror, shown))


def test_executemany_error_carries_the_state_of_its_entry(cursor, table):
    name = table("K INT PRIMARY KEY")
    cursor.execute("INSERT INTO %s VALUES (1)" % name)
    with pytest.raises(voredede.IntegrityError) as raised:
        cursor.executemany("INSERT INTO %s VALUES (?)" % name, ((2,), (1,)))
    assert (raised.value.errorcode, raised.value.sqlstate) == (301, "23000")
