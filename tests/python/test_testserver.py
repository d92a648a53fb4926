"""Smoke test of the test-server launcher: start, initial handshake, stop."""

import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testserver import KerberosRealm, TestServer  # noqa: E402

INITIAL_REQUEST = bytes([0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x14, 0x04, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01])


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


class LauncherTest(unittest.TestCase):
    def test_handshake_on_every_volume(self):
        server = TestServer(volumes=3)
        server.start()
        try:
            self.assertEqual(3, len(server.ports))
            self.assertEqual(3, len(set(server.ports)))
            for port in server.ports:
                with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
                    sock.sendall(INITIAL_REQUEST)
                    self.assertEqual(8, len(read_exactly(sock, 8)))
        finally:
            self.assertEqual(0, server.stop())
        self.assertIsNone(server.process)

    def test_stop_twice_and_context(self):
        with TestServer() as server:
            self.assertEqual(1, len(server.ports))
        self.assertIsNone(server.stop())


class KerberosRealmTest(unittest.TestCase):
    def test_realm_ticket_and_server_in_kerberos_mode(self):
        # A realm that cannot start fails the test; it is never skipped.
        with KerberosRealm() as realm:
            self.assertTrue(realm.get_ticket())
            self.assertTrue(os.path.exists(realm.directory + "/ccache"))
            args = ["--kerberos-user", "TESTER_DB=" + realm.user_principal()]
            with TestServer(args=args) as server:
                with socket.create_connection(("127.0.0.1", server.ports[0]), timeout=30) as sock:
                    sock.sendall(INITIAL_REQUEST)
                    self.assertEqual(8, len(read_exactly(sock, 8)))


if __name__ == "__main__":
    unittest.main()
