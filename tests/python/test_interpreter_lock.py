"""No call of the module holds the interpreter lock while the library waits on
the network: a session carried by Python threads of the same process (a
forwarder, as a tunnel library runs it) goes on while a call waits, a
session that ends and logs on again inside a call included, and every other
thread keeps running. At the interpreter's end nothing waits on such a
session, and a thread whose call returns then leaves quietly.

Each case runs in an interpreter of its own: a call that kept the lock would
deadlock it with its forwarder, which only its bound (a join of the process)
ends. A heartbeat thread records its longest gap around each call."""

import os
import re
import select
import subprocess
import sys

import pytest

import voredede
from conftest import PASSWORD, USER
from lock_symbols import findings, read_table

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE_SOURCES = os.path.join(HERE, "..", "..", "src", "Interfaces", "PythonDBAPI")
# How long a child may take; a deadlocked one is ended, its stacks printed.
BOUND = 60
# The longest a thread may stand still while another waits on the server.
LONGEST_GAP = 0.5

PRELUDE = r"""
import faulthandler, os, struct, sys, threading, time
sys.path.insert(0, %(here)r)
import voredede
from relay import ReplyRewriter

port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
# A deadlocked child names the call it hangs in before the parent ends it.
faulthandler.dump_traceback_later(%(stacks)d, exit=True)
CONNECTION_DOWN = -10807
MESSAGE_TYPE_EXECUTE_DIRECT = 2
MESSAGE_TYPE_FETCH_ABSOLUTE = 72


class Heartbeat:
    # Beats every few milliseconds and records its longest gap; a call that
    # kept the interpreter lock while it waited stops it for that long.
    def __init__(self):
        self.stopped = threading.Event()
        self.longest = 0.0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        last = time.monotonic()
        while not self.stopped.wait(0.002):
            now = time.monotonic()
            self.longest = max(self.longest, now - last)
            last = now

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopped.set()
        self.thread.join()
        gaps.append((label[0], self.longest))
        return False


gaps = []
label = ["start"]


def beat(name, call):
    label[0] = name
    with Heartbeat():
        return call()


def report():
    for name, gap in gaps:
        print("gap %%s %%.3f" %% (name, gap))


def damage_lob_length(length):
    # Raises the high byte of the character length of the LOB descriptor
    # whose two lengths are both `length`: the library refuses the value and
    # ends the session, which then logs on again.
    both = struct.pack("<QQ", length, length)

    def change(request, reply):
        at = bytes(reply).find(both)
        assert at > 0, "no LOB descriptor in the reply"
        reply[at + 7] = 0x01
        return reply

    return change


# Tables of this child's own: every child runs on the one server.
TABLE = "L%%d" %% os.getpid()
relay = ReplyRewriter(port)
conn = voredede.connect(relay.address, "", user, password, {"SCROLLABLERESULT": "1"})
cur = conn.cursor()
"""


def run_child(server, body, stdin=None, binary=False):
    code = PRELUDE % {"here": HERE, "stacks": BOUND - 10} + body
    module = os.path.dirname(voredede.__file__)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([module, os.environ.get("PYTHONPATH", "")]))
    return subprocess.Popen([sys.executable, "-c", code, str(server.ports[0]), USER, PASSWORD], env=env,
                            stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=not binary,
                            bufsize=0 if binary else -1)


def finished(child):
    try:
        out, err = child.communicate(timeout=BOUND)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        pytest.fail("the child deadlocked:\n" + out + err)
    assert child.returncode == 0, out + err
    gaps = dict((name, float(gap)) for name, gap in re.findall(r"^gap (\S+) (\S+)$", out, re.M))
    assert gaps, out + err
    stood = {name: gap for name, gap in gaps.items() if gap > LONGEST_GAP}
    assert stood == {}, out + err
    return out


LOB_TABLE = r"""
value = "ab" * 100000
cur.execute("CREATE TABLE %s (K INT, B CLOB)" % TABLE)
for k in range(3):
    cur.execute("INSERT INTO %s VALUES (?, ?)" % TABLE, (k, value))
conn.commit()
"""

# A query whose reply carries a LOB descriptor the library refuses.
REFUSED_AT_EXECUTE = r"""
relay.rewrite(MESSAGE_TYPE_EXECUTE_DIRECT, damage_lob_length(len(value)))
cur.execute("SELECT B FROM %s ORDER BY K" % TABLE)
"""
# A LOB object fetched from the first row of a scrollable result, then a
# scroll away (more rows than the first reply brought) and back, whose reply
# carries the refused descriptor: the object's next read makes its reader
# again from the row the scroll brought. Its value is the only one of its
# length.
REFUSED_AT_SCROLL = r"""
cur.execute("CREATE TABLE S%s (K INT, B CLOB)" % TABLE)
cur.executemany("INSERT INTO S%s VALUES (?, ?)" % TABLE, [(k, "x" * (1000 + k)) for k in range(300)])
conn.commit()
cur.execute("SELECT B FROM S%s ORDER BY K" % TABLE, None, 0, 1)
fetched = cur.fetchone(uselob=True)[0]
cur.absolute(300)
relay.rewrite(MESSAGE_TYPE_FETCH_ABSOLUTE, damage_lob_length(1000))
cur.absolute(1)
"""

# Each reads the refused LOB value (a call that ends the session and logs on
# again through the forwarder), after the statements that bring it.
READS = {
    "fetchone": (REFUSED_AT_EXECUTE, "cur.fetchone()"),
    "fetchone_uselob": (REFUSED_AT_EXECUTE, "cur.fetchone(uselob=True)[0].read()"),
    "fetchall": (REFUSED_AT_EXECUTE, "cur.fetchall()"),
    "fetchmany": (REFUSED_AT_EXECUTE, "cur.fetchmany(2)"),
    "iteration": (REFUSED_AT_EXECUTE, "next(iter(cur))"),
    "lob_read_after_scroll": (REFUSED_AT_SCROLL, "fetched.read()"),
}


MESSAGE_TYPE_AUTHENTICATE = 65  # a logon's first request


def beats_after(child, count):
    """Whether the child's heartbeat beats `count` times from now, bounded."""
    seen = 0
    while seen < count:
        ready, _, _ = select.select([child.stdout], [], [], BOUND / 4)
        if not ready:
            return False
        got = os.read(child.stdout.fileno(), 4096)
        if not got:
            return False
        seen += got.count(b".")
    return True


@pytest.mark.parametrize("read", sorted(READS))
def test_a_refused_lob_value_logs_on_again_with_the_lock_released(server, read):
    # The logon of the new session is held by the server: while it waits,
    # the child's heartbeat must go on.
    bring, read_it = READS[read]
    body = LOB_TABLE + bring + r"""
os.write(1, b"ready\n")
os.read(0, 1)
done = threading.Event()


def heartbeat():
    while not done.wait(0.002):
        os.write(1, b".")


threading.Thread(target=heartbeat, daemon=True).start()
try:
    READ
    raise AssertionError("the refused value was read")
except voredede.Error as e:
    assert e.errorcode == CONNECTION_DOWN, e
done.set()
# The session was replaced: the next call runs on the new one.
conn.rollback()
cur.execute("SELECT COUNT(*) FROM %s" % TABLE)
assert cur.fetchone()[0] == 3
""".replace("READ", read_it)
    child = run_child(server, body, stdin=subprocess.PIPE, binary=True)
    try:
        assert child.stdout.readline() == b"ready\n"
        assert server.command("hold %d" % MESSAGE_TYPE_AUTHENTICATE) == "ok"
        child.stdin.write(b"\n")
        child.stdin.flush()
        assert server.command("held") != "-1"
        beating = beats_after(child, 3)
    finally:
        server.command("release")
    out, err = child.communicate(timeout=BOUND)
    assert child.returncode == 0, err
    assert beating, "the other threads stood still while the logon waited"


# Every other call that reaches the server, through the forwarder, each
# under the heartbeat: a call that kept the lock while waiting deadlocks.
CALLS = r"""
conn.setautocommit(0)
beat("getautocommit", conn.getautocommit)
beat("execute", lambda: cur.execute("CREATE TABLE %s (K INT, B BLOB, S NVARCHAR(20))" % TABLE))
beat("execute_prepared", lambda: cur.execute("INSERT INTO " + TABLE + " VALUES (?, ?, ?)", (1, b"x" * 70000, "one")))
beat("executemany", lambda: cur.executemany("INSERT INTO " + TABLE + " VALUES (?, ?, ?)", [(2, b"y", "two"), (3, b"z", "three")]))
beat("executemany_texts", lambda: cur.executemany(("UPDATE " + TABLE + " SET S = 'x' WHERE K = 9",)))
lob = voredede.LOB()
beat("execute_lob", lambda: cur.execute("INSERT INTO " + TABLE + " VALUES (?, ?, ?)", (4, lob, "four")))
beat("lob_write", lambda: lob.write(b"w" * 70000))
beat("lob_close", lob.close)
beat("commit", conn.commit)
beat("execute_query", lambda: cur.execute("SELECT K, B FROM " + TABLE + " ORDER BY K", None, 0, 1))
beat("fetchone", lambda: cur.fetchone(uselob=True))
fetched = cur.fetchone(uselob=True)[1]
beat("lob_find", lambda: fetched.find(b"y", 1))
beat("lob_read", lambda: fetched.read())
beat("absolute", lambda: cur.absolute(1))
beat("relative", lambda: cur.relative(1))
beat("fetchall", cur.fetchall)
beat("cursor_close", cur.close)
beat("callproc", lambda: cur.callproc("SELECT 1 FROM DUMMY"))
beat("nextset", cur.nextset)
beat("cursor", conn.cursor)
beat("getproperty", lambda: conn.getproperty("CURRENTUSER"))
beat("setautocommit", lambda: conn.setautocommit(1))
beat("rollback", conn.rollback)
beat("close", conn.close)
beat("connect", lambda: voredede.connect(relay.address, "", user, password, None).close())
report()
"""


def test_calls_that_reach_the_server_let_the_lock_go(server):
    finished(run_child(server, CALLS))


# What is left open when the script ends, through the forwarder. Its
# threads are daemon threads, which stop once the interpreter ends: what
# ends after them must not wait for an answer that cannot come.
OPEN_AT_EXIT = {
    "transaction": r"""
conn.setautocommit(0)
cur.execute("CREATE TABLE %s (K INT)" % TABLE)
cur.execute("INSERT INTO %s VALUES (1)" % TABLE)
""",
    # The LOB object holds the last reference to its cursor, whose end
    # would send the value's last piece.
    "parameter_lob_written": r"""
conn.setautocommit(0)
cur.execute("CREATE TABLE %s (K INT, B BLOB)" % TABLE)
lob = voredede.LOB()
cur.execute("INSERT INTO " + TABLE + " VALUES (?, ?)", (4, lob))
lob.write(b"w" * 70000)
del cur
""",
}


@pytest.mark.parametrize("left", sorted(OPEN_AT_EXIT))
def test_an_exit_with_work_open_through_a_forwarder_does_not_hang(server, left):
    finished(run_child(server, OPEN_AT_EXIT[left] + 'print("gap exit 0")\n'))


MESSAGE_TYPE_CLOSE_RESULT_SET = 69

# A daemon thread's call that the server holds, and what the server is told
# to hold: the thread leaves the interpreter from where the call takes the
# lock back, in the call's body or in a destructor that ends it.
ENDING_CALLS = {
    "execute": ("hold", r"""
def call():
    waiting.execute("SELECT 1 FROM DUMMY")
"""),
    # The text prepared already runs again with a value refused: the call's
    # end (a destructor) closes the result set the cursor had open.
    "refused_parameter": ("hold %d" % MESSAGE_TYPE_CLOSE_RESULT_SET, r"""
waiting.execute("CREATE TABLE %s (K INT)" % TABLE)
waiting.executemany("INSERT INTO %s VALUES (?)" % TABLE, [(k,) for k in range(1000)])
QUERY = "SELECT K FROM %s WHERE K > ?" % TABLE
waiting.execute(QUERY, (0,))


def call():
    try:
        waiting.execute(QUERY, (object(),))
    except voredede.Error:
        pass
"""),
}


@pytest.mark.parametrize("call", sorted(ENDING_CALLS))
def test_a_thread_whose_call_returns_while_the_interpreter_ends_leaves_quietly(server, call):
    # A daemon thread waits in a call the server holds; the interpreter
    # ends meanwhile, and the request is let go while it is ending.
    hold, make_call = ENDING_CALLS[call]
    body = r"""
direct = voredede.connect("127.0.0.1:%d" % port, "", user, password, None)
waiting = direct.cursor()
""" + make_call + r"""
threading.Thread(target=call, daemon=True).start()


class AtTheEnd:
    # Runs while the interpreter ends (the daemon threads stopped), when
    # the modules are cleared.
    def __del__(self):
        os.write(1, b"ending\n")
        os.read(0, 1)
        os.write(1, b"gap end 0\n")


sys.modules["at_the_end"] = type(sys)("at_the_end")
sys.modules["at_the_end"].waiter = AtTheEnd()
"""
    assert server.command(hold) == "ok"
    child = run_child(server, body, stdin=subprocess.PIPE)
    try:
        assert server.command("held") != "-1"
        assert child.stdout.readline() == "ending\n"
        threads = len(os.listdir("/proc/%d/task" % child.pid))
    finally:
        assert server.command("release") == "1"
    # The thread is gone, or the process ended with it; bounded by the
    # child's own watchdog.
    while child.poll() is None and len(os.listdir("/proc/%d/task" % child.pid)) >= threads:
        os.sched_yield()
    if child.poll() is None:
        child.stdin.write("\n")
        child.stdin.flush()
    finished(child)


# ---- The rule in the compiled module ----
#
# Every call the module makes of a library function that may wait (the one
# table of them: library_calls.txt beside the module's sources) runs with
# the lock released. lock_symbols.py reads it from the module's objects, as
# the compiler wrote them: the call graph of their functions, in which a
# call that may wait must sit in an instance of withoutInterpreter or in a
# function reached only from one. A call after && or in an else, through a
# pointer to a member, in a helper of the module or behind a comment reads
# the same there as any other. The objects are those of the build
# (src/Interfaces/PythonDBAPI/CMakeLists.txt names them).

LIBRARY_CALLS = os.path.join(MODULE_SOURCES, "library_calls.txt")


def built(variable):
    """The object files a list of the build names, or a skip where the build
    named none (the sanitizer builds, or a run outside ctest)."""
    path = os.environ.get(variable)
    if not path or not os.environ.get("TROBIX_LIBRARY"):
        pytest.skip("%s is not set: the compiled module's calls are checked in the normal build's ctest" % variable)
    with open(path) as f:
        return f.read().split()


def blanked(source):
    """The source with comments and string literals turned into blanks."""
    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\'', blank, source, flags=re.S)


def test_every_call_that_may_wait_lets_the_lock_go():
    for name in sorted(os.listdir(MODULE_SOURCES)):
        if name.endswith((".cpp", ".hpp")) and name != "PythonDBAPI.hpp":
            # Every release goes through the one wrapper, which a thread
            # leaving the interpreter is unwound through, and which the
            # check follows.
            with open(os.path.join(MODULE_SOURCES, name)) as f:
                text = blanked(f.read())
            assert not re.search(r"Py_BEGIN_ALLOW_THREADS|PyEval_SaveThread|PyEval_RestoreThread", text), name
    objects = built("VOREDEDE_OBJECTS")
    assert len(objects) > 10, objects
    assert findings(objects, os.environ["TROBIX_LIBRARY"], read_table(LIBRARY_CALLS)) == []


# What the check must say of interpreter_lock_fixture.cpp: each function
# that holds the lock over a call that may wait, and none of those that keep
# the rule.
HELD = "%s: calls TROBIX::TROBIX_Connection::%s with the interpreter lock held"
TAKEN = "holdsThroughMemberPointer: takes the address of TROBIX::TROBIX_Connection::%s, whose calls cannot be followed"
FIXTURE_FINDINGS = [
    HELD % ("holdsAfterAnd", "commit"),
    HELD % ("holdsInElse", "rollback"),
    TAKEN % "commit",
    TAKEN % "rollback",
    HELD % ("voredede::(anonymous namespace)::commitOf", "commit"),  # holdsThroughFreeFunction's
    HELD % ("voredede::(anonymous namespace)::rollbackOf", "rollback"),  # holdsThroughNegatedMarker's
    HELD % ("holdsInKeepingInterpreter", "commit"),
]


def test_the_check_names_each_call_that_holds_the_lock_in_its_fixture():
    found = findings(built("VOREDEDE_LOCK_FIXTURE_OBJECTS"), os.environ["TROBIX_LIBRARY"], read_table(LIBRARY_CALLS))
    assert sorted(found) == sorted(FIXTURE_FINDINGS)


def test_the_check_names_a_library_call_the_table_does_not_list():
    table = read_table(LIBRARY_CALLS)
    del table["TROBIX::TROBIX_Connection::isConnected"]
    found = findings(built("VOREDEDE_LOCK_FIXTURE_OBJECTS"), os.environ["TROBIX_LIBRARY"], table)
    assert "TROBIX::TROBIX_Connection::isConnected: a library call library_calls.txt does not list; say whether " \
        "it waits" in found
