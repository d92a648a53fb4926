"""Traces of a Python process: a logon and statements that set a password
leave the password in no encoding in the trace file, and a security switch
with a value that is not listed fails the connect."""

import base64
import textwrap

import pytest

import voredede
from conftest import PASSWORD, USER, run_in_child

# The child switches its own trace on through the trace-control file of its
# user (a part for its process id, written under the file's lock), so that
# the logon before and the statements after run with PACKET and SQL on.
CHILD = textwrap.dedent("""
    import fcntl, mmap, os, pwd, struct, sys
    import voredede
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    conn = voredede.connect("127.0.0.1:%d" % port, "", user, password, None)
    home = pwd.getpwuid(os.geteuid()).pw_dir
    path = os.path.join(home, ".zyr", os.uname().nodename, "TROBIX.shm")
    with open(path, "r+b") as f:
        fcntl.lockf(f, fcntl.LOCK_EX)
        m = mmap.mmap(f.fileno(), 26656)
        slots = [struct.unpack_from("=I", m, 256 + 264 * i)[0] for i in range(100)]
        slot = 256 + 264 * slots.index(0)
        struct.pack_into("=I", m, slot, os.getpid())
        m[slot + 8:slot + 8 + 4] = b"a:p\\0"
        struct.pack_into("=I", m, 0, struct.unpack_from("=I", m, 0)[0] + 1)
        m.close()
        fcntl.lockf(f, fcntl.LOCK_UN)
    second = voredede.connect("127.0.0.1:%d" % port, "", user, password, None)
    cur = second.cursor()
    cur.execute("CREATE TABLE CREDS (NAME VARCHAR(20), PASSWORD VARCHAR(40))")
    cur.execute("INSERT INTO CREDS (NAME, PASSWORD) VALUES ('T', 'Literal7x')")
    cur.execute("UPDATE CREDS SET PASSWORD = 'Quoted5k' WHERE NAME = 'T'")
    cur.execute("INSERT INTO CREDS (NAME, PASSWORD) VALUES ('B', ?)", ("BoundPw8z",))
    cur.execute("SELECT COUNT(*) FROM CREDS")
    print(cur.fetchone()[0])
    second.close()
    conn.close()
    with open(path, "r+b") as f:
        fcntl.lockf(f, fcntl.LOCK_EX)
        m = mmap.mmap(f.fileno(), 26656)
        m[slot:slot + 264] = bytes(264)
        m.close()
        fcntl.lockf(f, fcntl.LOCK_UN)
""")


def forms(secret):
    raw = secret.encode()
    spaced = " ".join("%02X" % b for b in raw)
    return [raw, raw.hex().upper().encode(), raw.hex().encode(), spaced.encode(), spaced.lower().encode(),
            secret.encode("utf-16-le"), secret.encode("utf-16-be"), base64.b64encode(raw)[:8]]


def test_trace_of_a_logon_and_of_password_statements_holds_no_password(server):
    child, traces = run_in_child(server, CHILD)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == "2"
    assert len(traces) == 1, len(traces)
    trace = traces[0]
    for secret in (PASSWORD, "Literal7x", "Quoted5k", "BoundPw8z"):
        for form in forms(secret):
            assert form not in trace, "%s written as %r" % (secret, form)
    # The traces were on: the logon, the statements and their masked values.
    assert b"MESSAGE TYPE: AUTHENTICATE\n" in trace
    assert b"SQL COMMAND : INSERT INTO CREDS (NAME, PASSWORD) VALUES (***, ***)\n" in trace
    assert b"SQL COMMAND : UPDATE CREDS SET PASSWORD = *** WHERE NAME = ***\n" in trace
    assert b"        DATA:\n          ***\n" in trace


@pytest.mark.parametrize("key,value", [
    ("ENCRYPT", "ON"),
    ("ENCRYPT", "enable"),
    ("ENCRYPT", " TRUE"),
    ("sslValidateCertificate", "OFF"),
])
def test_security_switch_with_an_unlisted_value_fails_the_connect(connect, key, value):
    properties = {"ENCRYPT": "TRUE", key: value}
    with pytest.raises(voredede.Error) as failure:
        connect(properties=properties)
    assert "for property %s" % key in str(failure.value)


@pytest.mark.parametrize("properties,key", [
    # Keeping the last would connect in plain text, or with the first.
    ({"ENCRYPT": "0", "encrypt": "1"}, "ENCRYPT"),
    ({"encrypt": "1", "Encrypt": "0"}, "ENCRYPT"),
    ({"sslValidateCertificate": "1", "SSLVALIDATECERTIFICATE": None}, "SSLVALIDATECERTIFICATE"),
    ({"autocommit": "0", "AUTOCOMMIT": "1"}, "AUTOCOMMIT"),
])
def test_two_spellings_of_a_key_with_different_values_fail_the_connect(connect, properties, key):
    with pytest.raises(voredede.Error) as failure:
        connect(properties=properties)
    text = str(failure.value)
    assert "for connect property %s (given more than once)" % key in text
    for value in properties.values():
        if value is not None:
            assert "'%s'" % value not in text


def test_two_spellings_of_a_key_with_one_value_connect(connect):
    conn = connect(properties={"autocommit": "0", "AUTOCOMMIT": "0"})
    cursor = conn.cursor()
    cursor.execute("SELECT 1 FROM DUMMY")
    assert cursor.fetchone() == (1,)
