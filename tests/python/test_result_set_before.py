"""A cursor's next call ends the result set it holds: the server hears it
closed before anything else of that call runs, whether the call runs its
statement, prepares another text or fails on a parameter first."""

import pytest

import voredede

CLOSE_RESULT_SET = 69


def _same_text(cursor, query):
    cursor.execute(query, (5,))
    assert cursor.fetchone() == (5,)


def _refused_value(cursor, query):
    with pytest.raises(voredede.Error, match=r"Invalid parameter \[1\]"):
        cursor.execute(query, (object(),))


def _missing_value(cursor, query):
    with pytest.raises(voredede.Error, match=r"Parameter\[1\] is required"):
        cursor.execute(query, ())


def _other_text(cursor, query):
    cursor.execute(query + " AND A < ?", (7, 9))
    assert cursor.fetchone() == (7,)


def _text_with_zero_byte(cursor, query):
    with pytest.raises(voredede.Error, match="null character"):
        cursor.execute(query + "\0", (1,))


def _rows_of_executemany(cursor, query):
    cursor.executemany(query.replace("SELECT A FROM", "DELETE FROM"), ((90,), (95,)))


@pytest.mark.parametrize("second", [_same_text, _refused_value, _missing_value, _other_text,
                                    _text_with_zero_byte, _rows_of_executemany])
def test_the_result_set_before_is_closed_whatever_the_next_call_does(server, cursor, table, second):
    name = table("A INT")
    # More rows than the first reply brings: the result set stays open on
    # the server until it is closed.
    cursor.executemany("INSERT INTO %s VALUES (?)" % name, tuple((i,) for i in range(100)))
    query = "SELECT A FROM %s WHERE A >= ?" % name
    cursor.execute(query, (0,))
    assert cursor.fetchone() == (0,)
    before = server.request_count(CLOSE_RESULT_SET)
    second(cursor, query)
    assert server.request_count(CLOSE_RESULT_SET) == before + 1
