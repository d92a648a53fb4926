"""A routed INSERT whose session joins a distributed transaction that a
reconnect ends right after the join's reply (here the reconnect that taking
the isolation level the reply announces leads to, the primary session lost
meanwhile; calls of other threads wait for their turn on the connection, so
the reconnect of one cannot fall there): the INSERT raises as a call in a
lost transaction does, never an internal error, and after rollback() the
connection works."""

import threading

import pytest

import voredede
from conftest import PASSWORD, USER
from testserver import TestServer

LOST = -10807
VOLUMES = 3


def lookup2(text):
    """The hash by which rows of a hash-partitioned table go to a partition."""
    data = text.encode("ascii")
    mask = 0xFFFFFFFF

    def mix(a, b, c):
        a = (a - b - c) & mask; a ^= c >> 13
        b = (b - c - a) & mask; b ^= (a << 8) & mask
        c = (c - a - b) & mask; c ^= b >> 13
        a = (a - b - c) & mask; a ^= c >> 12
        b = (b - c - a) & mask; b ^= (a << 16) & mask
        c = (c - a - b) & mask; c ^= b >> 5
        a = (a - b - c) & mask; a ^= c >> 3
        b = (b - c - a) & mask; b ^= (a << 10) & mask
        c = (c - a - b) & mask; c ^= b >> 15
        return a, b, c

    a = b = 0x9E3779B9
    c = 0
    k = data
    while len(k) >= 12:
        a = (a + int.from_bytes(k[0:4], "little")) & mask
        b = (b + int.from_bytes(k[4:8], "little")) & mask
        c = (c + int.from_bytes(k[8:12], "little")) & mask
        a, b, c = mix(a, b, c)
        k = k[12:]
    c = (c + len(data)) & mask
    # The first byte of c's last word is taken by the length.
    words = [a, b, c]
    for i, byte in enumerate(k):
        word, shift = divmod(i, 4)
        if word == 2:
            shift += 1
        words[word] = (words[word] + (byte << (8 * shift))) & mask
    return mix(*words)[2]


def key_on(volume):
    """The first key whose row lies on `volume` (1 to 3)."""
    return next(k for k in range(1, 1000) if lookup2(str(k)) % VOLUMES + 1 == volume)


@pytest.fixture(scope="module")
def volumes():
    with TestServer(volumes=VOLUMES, args=["--user", "%s:%s" % (USER, PASSWORD), "--hash-table", "H:A:3"]) as running:
        yield running


def test_a_join_whose_transaction_a_reconnect_ends_raises_as_the_transaction_lost(volumes):
    address = "127.0.0.1:%d" % volumes.ports[0]
    admin = voredede.connect(address, "", USER, PASSWORD, None)
    admin.setautocommit(True)
    admin.cursor().execute("CREATE TABLE H (A INT)")
    conn = voredede.connect(address, "", USER, PASSWORD, {"DISTRIBUTION": "STATEMENT", "RECONNECT": "1"})
    try:
        insert = conn.cursor()
        # The sessions of volumes 3 and then 2 open outside any transaction,
        # so that a write there joins them; volume 2's is the newest.
        conn.setautocommit(True)
        for volume in (3, 2):
            insert.execute("INSERT INTO H VALUES (?)", (key_on(volume),))
        admin.cursor().execute("DELETE FROM H")
        conn.setautocommit(False)
        # A distributed transaction: a write on volume 1, then on volume 3.
        for volume in (1, 3):
            insert.execute("INSERT INTO H VALUES (?)", (key_on(volume),))
        # The join of volume 2's session is answered with a new level, which
        # the primary session is then to take; the server holds that request
        # and the primary session is dropped under it: the reconnect that
        # follows ends the transaction.
        drop = "ALTER SYSTEM DISCONNECT SESSION '%s'" % conn.getproperty("CONNECTIONID")
        assert volumes.command("isolationreply 3") == "ok"
        assert volumes.command("hold 2") == "ok"  # ExecuteDirect
        outcome = []

        def run():
            try:
                insert.execute("INSERT INTO H VALUES (?)", (key_on(2),))
                outcome.append(None)
            except voredede.Error as e:
                outcome.append(e)

        joining = threading.Thread(target=run)
        joining.start()
        try:
            assert int(volumes.command("held")) >= 0
            admin.cursor().execute(drop)
        finally:
            volumes.command("release")  # nothing is held any more once the drop went through
            joining.join()
        assert outcome[0] is not None, "the INSERT was taken"
        assert outcome[0].errorcode == LOST, outcome[0].errortext
        assert "roll back" in outcome[0].errortext
        with pytest.raises(voredede.Error) as refused:
            conn.commit()
        assert refused.value.errorcode == LOST
        conn.rollback()
        for volume in (1, 2, 3):
            insert.execute("INSERT INTO H VALUES (?)", (key_on(volume),))
        conn.commit()
        count = admin.cursor()
        count.execute("SELECT COUNT(*) FROM H")
        assert count.fetchone()[0] == 3
    finally:
        conn.close()
        admin.close()
