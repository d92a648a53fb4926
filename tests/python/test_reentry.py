"""Python code that runs inside a call (a parameter's conversion, a
finaliser) and calls back into the same connection is refused: the outer
call's statement, result set and LOB objects are in the middle of their
use. Calls into another connection go on."""

import decimal

import pytest

import voredede

BUSY = "connection is busy in a call of this thread"


class CallingDecimal(decimal.Decimal):
    """A Decimal whose conversion to text runs `callback` first."""

    callback = None
    seen = None

    def to_eng_string(self, context=None):
        try:
            CallingDecimal.callback()
        except BaseException as e:  # noqa: B036 - recorded, then raised on
            CallingDecimal.seen.append(e)
            raise
        return super().to_eng_string(context)


@pytest.fixture
def calling(conn, table):
    name = table("A DECIMAL(18,2)")
    cur = conn.cursor()
    # A current result set: an execute or close in the callback would free it.
    cur.execute("SELECT A FROM %s" % name)
    CallingDecimal.seen = []
    yield name, cur
    CallingDecimal.callback = None
    CallingDecimal.seen = None


def lob_of(conn, name):
    cur = conn.cursor()
    cur.execute("SELECT C FROM %s_L" % name)
    return cur.fetchone(uselob=1)[0]


# Each case: what the callback calls, given the connection, the cursor
# executing and the table name.
SAME_CONNECTION = [
    ("cursor-close", lambda conn, cur, name: cur.close),
    ("cursor-execute", lambda conn, cur, name: lambda: cur.execute("SELECT 1 FROM DUMMY")),
    ("cursor-fetchone", lambda conn, cur, name: cur.fetchone),
    ("other-cursor-execute", lambda conn, cur, name: lambda c=conn.cursor(): c.execute("SELECT 1 FROM DUMMY")),
    ("commit", lambda conn, cur, name: conn.commit),
    ("new-cursor", lambda conn, cur, name: conn.cursor),
    ("lob-read", lambda conn, cur, name: lambda lob=lob_of(conn, name): lob.read(3)),
]


@pytest.mark.parametrize("method", ["execute", "executemany"])
@pytest.mark.parametrize("make", [m for _, m in SAME_CONNECTION], ids=[i for i, _ in SAME_CONNECTION])
def test_call_back_into_the_same_connection_raises(conn, calling, make, method):
    name, cur = calling
    setup = conn.cursor()
    setup.execute("CREATE TABLE %s_L (C NCLOB)" % name)
    setup.execute("INSERT INTO %s_L VALUES (?)" % name, ("abcdef",))
    CallingDecimal.callback = make(conn, cur, name)
    with pytest.raises(voredede.Error):
        if method == "execute":
            cur.execute("INSERT INTO %s VALUES (?)" % name, (CallingDecimal("1.5"),))
        else:
            cur.executemany("INSERT INTO %s VALUES (?)" % name, ((decimal.Decimal("1"),), (CallingDecimal("1.5"),)))
    assert len(CallingDecimal.seen) == 1
    refused = CallingDecimal.seen[0]
    assert isinstance(refused, voredede.ProgrammingError)
    assert refused.errortext == BUSY
    # The connection serves on, and nothing was inserted.
    cur.execute("SELECT COUNT(*) FROM %s" % name)
    assert cur.fetchone() == (0,)
    assert lob_of(conn, name).read(6) == "abcdef"


def test_finaliser_calling_back_into_the_same_connection_raises(conn, calling):
    name, cur = calling
    seen = []

    class Finaliser:
        def __del__(self):
            try:
                cur.close()
            except BaseException as e:  # noqa: B036 - a finaliser's exception is only printed
                seen.append(e)

    dying = [Finaliser()]
    # The last reference goes inside the call: the finaliser runs there.
    CallingDecimal.callback = dying.clear
    cur.execute("INSERT INTO %s VALUES (?)" % name, (CallingDecimal("2.5"),))
    assert dying == []
    assert len(seen) == 1
    assert isinstance(seen[0], voredede.ProgrammingError)
    assert seen[0].errortext == BUSY
    # The call itself went on.
    assert CallingDecimal.seen == []
    cur.execute("SELECT A FROM %s" % name)
    assert cur.fetchone() == (decimal.Decimal("2.5"),)


def test_call_into_another_connection_goes_on(conn, connect, calling):
    name, cur = calling
    other = connect()
    results = []
    CallingDecimal.callback = lambda: results.append(other.cursor().execute("SELECT 1 FROM DUMMY"))
    cur.execute("INSERT INTO %s VALUES (?)" % name, (CallingDecimal("3.5"),))
    assert results == [True]
    assert CallingDecimal.seen == []
    cur.execute("SELECT A FROM %s" % name)
    assert cur.fetchone() == (decimal.Decimal("3.5"),)


def test_cursor_dying_inside_a_call_of_its_connection_is_released(conn, calling):
    name, cur = calling
    other = [conn.cursor()]
    other[0].execute("SELECT A FROM %s" % name)
    CallingDecimal.callback = other.clear
    cur.execute("INSERT INTO %s VALUES (?)" % name, (CallingDecimal("4.5"),))
    assert other == []
    assert CallingDecimal.seen == []
    cur.execute("SELECT A FROM %s" % name)
    assert cur.fetchone() == (decimal.Decimal("4.5"),)
