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

# Each reads the refused LOB value (item: a call that ends the session and
# logs on again through the forwarder).
READS = {
    "fetchone": "cur.fetchone()",
    "fetchone_uselob": "cur.fetchone(uselob=True)[0].read()",
    "fetchall": "cur.fetchall()",
    "fetchmany": "cur.fetchmany(2)",
    "iteration": "next(iter(cur))",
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
    body = LOB_TABLE + r"""
relay.rewrite(MESSAGE_TYPE_EXECUTE_DIRECT, damage_lob_length(len(value)))
cur.execute("SELECT B FROM %s ORDER BY K" % TABLE)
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
""".replace("READ", READS[read])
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


def test_an_exit_with_a_connection_open_through_a_forwarder_does_not_hang(server):
    # The forwarder's threads are daemon threads, which stop once the
    # interpreter ends; the connection left open, in a transaction, ends
    # after them, without waiting for an answer that cannot come.
    body = r"""
conn.setautocommit(0)
cur.execute("CREATE TABLE %s (K INT)" % TABLE)
cur.execute("INSERT INTO %s VALUES (1)" % TABLE)
print("gap exit 0")
"""
    finished(run_child(server, body))


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the undefined-behaviour sanitizer reports the catch of a forced unwind, which has no "
                           "object to bind")
def test_a_thread_whose_call_returns_while_the_interpreter_ends_leaves_quietly(server):
    # A daemon thread waits in an execute the server holds; the interpreter
    # ends meanwhile, and the statement is let go while it is ending: the
    # thread leaves the interpreter from where its call takes the lock back.
    body = r"""
direct = voredede.connect("127.0.0.1:%d" % port, "", user, password, None)
waiting = direct.cursor()
threading.Thread(target=lambda: waiting.execute("SELECT 1 FROM DUMMY"), daemon=True).start()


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
    assert server.command("hold") == "ok"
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


# ---- The rule in the sources ----

def released_ranges(text):
    """Spans of the source (comments and strings blanked) that run with the
    interpreter lock released or say that it is kept."""
    spans = []
    for call in re.finditer(r"\b(withoutInterpreter|keepingInterpreter)\s*\(", text):
        depth = 0
        for at in range(call.end() - 1, len(text)):
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            if depth == 0:
                spans.append((call.start(), at))
                break
    return spans


def helper_ranges(original, text):
    """Bodies of the functions whose comment says they run only with the
    lock released."""
    spans = []
    for said in re.finditer(r"[Cc]alled only with the interpreter lock released", original):
        open_at = text.find("{", said.end())
        if open_at < 0 or ";" in text[said.end():open_at].split(")")[-1]:
            continue
        depth = 0
        for at in range(open_at, len(text)):
            depth += {"{": 1, "}": -1}.get(text[at], 0)
            if depth == 0:
                spans.append((open_at, at))
                break
    return spans


def blanked(source):
    """The source with comments and string literals turned into blanks (the
    offsets kept)."""
    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\'', blank, source, flags=re.S)


def test_every_library_call_that_may_wait_lets_the_lock_go():
    with open(os.path.join(MODULE_SOURCES, "PythonDBAPI.hpp")) as f:
        header = f.read()
    names = set()
    for line in re.findall(r"^//\s+waits:(.*)$", header, re.M):
        names.update(line.split())
    assert {"getObject", "getLength", "next", "connect", "releaseConnection"} <= names
    call = re.compile(r"(\w+)\s*(->|\.|::)\s*(%s)\s*\(" % "|".join(sorted(names)))
    found = []
    for name in sorted(os.listdir(MODULE_SOURCES)):
        if not name.endswith((".cpp", ".hpp")) or name.endswith("_test.cpp"):
            continue
        with open(os.path.join(MODULE_SOURCES, name)) as f:
            original = f.read()
        text = blanked(original)
        # Every release goes through the one wrapper, which a thread leaving
        # the interpreter is unwound through.
        if name != "PythonDBAPI.hpp":
            assert not re.search(r"Py_BEGIN_ALLOW_THREADS|PyEval_SaveThread", text), name
        spans = released_ranges(text) + helper_ranges(original, text)
        for match in call.finditer(text):
            # The module's own executor, and its definitions.
            if match.group(1) in ("executor", "QueryExecutor"):
                continue
            if not any(start <= match.start() <= end for start, end in spans):
                line = text.count("\n", 0, match.start()) + 1
                found.append("%s:%d %s" % (name, line, match.group(0)))
    assert found == []
