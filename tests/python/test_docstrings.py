"""help() on the module, its classes and each of their public methods shows
the call's signature first, then what it does; the keywords a signature
shows are the ones the call takes."""

import inspect
import pydoc
import re

import pytest

import voredede
from testserver import TestServer

USER = "SYSTEM"
PASSWORD = "Manager1"


@pytest.fixture(scope="module")
def server():
    with TestServer(args=["--user", "%s:%s" % (USER, PASSWORD)]) as running:
        yield running


def public_calls(server):
    """(owner name, call name, call) of every public callable of the module
    and of its Connection, Cursor and LOB classes."""
    calls = [("voredede", name, getattr(voredede, name)) for name in dir(voredede)
             if not name.startswith("_") and inspect.isbuiltin(getattr(voredede, name))]
    # Connection and Cursor are not module attributes: their types come from
    # objects, and a method's descriptor carries what help() shows.
    conn = voredede.connect("127.0.0.1:%d" % server.ports[0], "", USER, PASSWORD, None)
    types = [type(conn), type(conn.cursor()), voredede.LOB]
    conn.close()
    for cls in types:
        for name, member in vars(cls).items():
            if not name.startswith("_") and callable(member):
                calls.append((cls.__name__, name, member))
    return calls


def shown_signature(name, call):
    """The line help() shows the call's signature on."""
    lines = [line.strip() for line in pydoc.plain(pydoc.plaintext.document(call)).split("\n") if line.strip()]
    # help() puts the signature it reads from the docstring on the first
    # line; a call whose optional arguments have no default to show names
    # its forms on the docstring's own first line instead.
    return lines, lines[1] if lines[0].startswith(name + "(...)") and len(lines) > 1 else lines[0]


def test_help_shows_every_call_with_its_signature_first(server):
    calls = public_calls(server)
    names = {(owner, name) for owner, name, _ in calls}
    for expected in [("voredede", "connect"), ("Connection", "commit"), ("Cursor", "executemany"),
                     ("Cursor", "fetchone"), ("LOB", "read"), ("LOB", "find")]:
        assert expected in names
    wrong = []
    for owner, name, call in calls:
        lines, signature = shown_signature(name, call)
        # A signature, and after it a sentence that says what the call does.
        if not re.match(re.escape(name) + r"\((?!\.\.\.\))", signature) or len(lines) < 3:
            wrong.append("%s.%s: %r" % (owner, name, lines[:3]))
    assert not wrong, "\n".join(wrong)


# A value for each argument a signature shows as taking a keyword.
KEYWORD_VALUES = {"operation": "SELECT 1 FROM DUMMY", "parameters": None, "iscall": False, "scrollable": False,
                  "uselob": False, "value": 1, "data": b""}


def test_the_keywords_help_shows_are_the_ones_the_calls_take(server):
    """Each call is made with every argument help() shows as a keyword,
    by that name: a name the call does not take raises TypeError."""
    conn = voredede.connect("127.0.0.1:%d" % server.ports[0], "", USER, PASSWORD, None)
    cur = conn.cursor()
    owners = {"Connection": conn, "Cursor": cur, "LOB": voredede.LOB()}
    tried = []
    for owner, name, call in public_calls(server):
        if owner not in owners:
            continue
        parameters = inspect.signature(call).parameters.values() if call.__text_signature__ else []
        keywords = [p.name for p in parameters if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)]
        if not keywords:
            continue
        assert set(keywords) <= set(KEYWORD_VALUES), (owner, name, keywords)
        try:
            getattr(owners[owner], name)(**{k: KEYWORD_VALUES[k] for k in keywords})
        except voredede.Error:
            pass  # refused for its state (an unbound LOB), not for its arguments
        tried.append("%s.%s" % (owner, name))
    conn.close()
    assert {"Cursor.execute", "Cursor.fetchone", "Cursor.absolute", "LOB.write"} <= set(tried)
