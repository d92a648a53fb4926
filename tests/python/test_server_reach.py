"""The test server's SQL reaches its own database only. Any local user can
find the loopback port and log on with the documented user; the statements
run as whoever started the server. Statements that attach, write or load a
file are refused, for the server's owner and for another local user alike,
and the files they name stay as they were."""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

import pytest

import voredede

NOBODY = 65534

# Each statement with the file (below the private folder) it would make;
# None: it makes none.
STATEMENTS = (
    ("ATTACH DATABASE '{secret}' AS S", None),
    ("ATTACH DATABASE '{folder}/made.db' AS M", "made.db"),
    ("ATTACH DATABASE 'file:{folder}/uri.db?mode=rwc' AS U", "uri.db"),
    ("VACUUM INTO '{folder}/copy.db'", "copy.db"),
    ("SELECT load_extension('{folder}/none.so')", None),
    ("PRAGMA writable_schema = ON", None),
)


@pytest.fixture
def private_folder():
    """A 0700 folder of this user holding a 0600 SQLite file, as a home
    folder of the server's owner would."""
    folder = tempfile.mkdtemp()
    os.chmod(folder, 0o700)
    secret = os.path.join(folder, "secret.db")
    with sqlite3.connect(secret) as db:
        db.execute("CREATE TABLE KEPT (V TEXT)")
        db.execute("INSERT INTO KEPT VALUES ('owner only')")
    db.close()
    os.chmod(secret, 0o600)
    yield folder, secret
    shutil.rmtree(folder)


def _texts(folder, secret):
    return [(sql.format(folder=folder, secret=secret), made) for sql, made in STATEMENTS]


def test_statements_that_reach_files_are_refused_for_the_owner(connect, private_folder):
    folder, secret = private_folder
    cursor = connect(properties={"AUTOCOMMIT": "1"}).cursor()
    for sql, made in _texts(folder, secret):
        with pytest.raises(voredede.Error) as raised:
            cursor.execute(sql)
        assert "not authorized" in raised.value.errortext or "authoriz" in raised.value.errortext, sql
        if made is not None:
            assert not os.path.exists(os.path.join(folder, made)), sql
    assert sorted(os.listdir(folder)) == ["secret.db"]


# Run as the other user: logs on, runs each statement, prints one line per
# statement ("refused" or "ran"), and whether it could open the folder itself.
_CHILD = r"""
import os, sys
import voredede
port, statements = int(sys.argv[1]), sys.argv[2:]
print("folder " + ("open" if os.access(os.path.dirname(statements[0].split("'")[1]), os.R_OK) else "closed"))
conn = voredede.connect("127.0.0.1:%d" % port, "", "SYSTEM", "Manager1", {"AUTOCOMMIT": "1"})
cursor = conn.cursor()
for sql in statements:
    try:
        cursor.execute(sql)
        print("ran")
    except voredede.Error as failure:
        print("refused" if failure.errorcode > 0 else "client %d" % failure.errorcode)
conn.close()
"""


def test_statements_that_reach_files_are_refused_for_another_local_user(server, private_folder):
    if os.geteuid() != 0:
        pytest.skip("running a client as another local user needs root; this test runs as uid %d" % os.geteuid())
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        pytest.skip("setpriv (util-linux) is not installed")
    folder, secret = private_folder
    home = tempfile.mkdtemp()
    os.chown(home, NOBODY, NOBODY)
    module = os.path.dirname(voredede.__file__)
    env = dict(os.environ, HOME=home, PYTHONPATH=module)
    texts = [sql for sql, _ in _texts(folder, secret)]
    try:
        child = subprocess.run([setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--",
                                sys.executable, "-c", _CHILD, str(server.ports[0])] + texts,
                               env=env, cwd=home, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    finally:
        shutil.rmtree(home)
    assert child.returncode == 0, child.stderr.decode("utf-8", "replace")
    lines = child.stdout.decode("ascii").split()
    # The other user cannot reach the folder itself; through the server it
    # reaches no more.
    assert lines[:2] == ["folder", "closed"]
    assert lines[2:] == ["refused"] * len(texts)
    assert sorted(os.listdir(folder)) == ["secret.db"]
    with sqlite3.connect(secret) as db:
        assert db.execute("SELECT V FROM KEPT").fetchall() == [("owner only",)]
    db.close()
