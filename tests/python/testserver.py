"""Starts and stops the loopback test server (build/testserver/trobix_testserver).

Standard library only. The server prints the ports of its volumes on its first
line of output and serves until its standard input closes:

    with TestServer(volumes=3) as server:
        host, port = "127.0.0.1", server.ports[0]

While it runs, command() sends it a line such as "prepares" and returns
its answer. The server inherits this process's environment, and with it
TROBIX_TESTSERVER_ARGS: the flags there ("--big-endian", "--computed-offsets",
"--prefer-row-slot") count as if given in args, so that a whole suite runs
once more against, say, a server that announces big-endian numbers.

Run as a program, it starts the server, runs the given command with the port of
the first volume appended, and stops the server:

    python3 tests/python/testserver.py [--volumes N] -- COMMAND [ARGS...]
"""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

_HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_EXECUTABLE = os.path.join(_HERE, "..", "..", "build", "testserver", "trobix_testserver")


class TestServerError(Exception):
    pass


class TestServer:
    __test__ = False  # not a test class for runners that collect Test*

    def __init__(self, executable=None, volumes=1, args=(), timeout=10.0):
        self.executable = executable or os.environ.get("TROBIX_TESTSERVER", DEFAULT_EXECUTABLE)
        self.arguments = ["--volumes", str(volumes)] + list(args)
        self.timeout = timeout
        self.process = None
        self.ports = []

    def start(self):
        if self.process is not None:
            raise TestServerError("already started")
        if not os.access(self.executable, os.X_OK):
            raise TestServerError("test server not built: %s" % self.executable)
        self.process = subprocess.Popen([self.executable] + self.arguments, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode("ascii", "replace").split()
        try:
            self.ports = [int(p) for p in line]
        except ValueError:
            self.ports = []
        if not self.ports or not all(0 < p < 65536 for p in self.ports):
            self.stop()
            raise TestServerError("no ports from the test server")
        return self

    def command(self, text):
        """Sends one command line (see testserver/main.cpp) and returns the
        server's one-line answer."""
        if self.process is None:
            raise TestServerError("not started")
        self.process.stdin.write((text + "\n").encode("ascii"))
        self.process.stdin.flush()
        return self.process.stdout.readline().decode("ascii", "replace").strip()

    def prepare_count(self):
        """The Prepare requests the server has received so far."""
        return int(self.command("prepares"))

    def request_count(self, message_type):
        """The requests of that message type the server has received so far."""
        return int(self.command("requests %d" % message_type))

    def stop(self):
        """Closes the server's input and waits for it; kills it when it lingers."""
        if self.process is None:
            return None
        process, self.process = self.process, None
        try:
            process.stdin.close()
        except OSError:
            pass
        try:
            code = process.wait(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            code = process.wait()
        process.stdout.close()
        return code

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


REALM_SCRIPT = os.path.join(_HERE, "..", "kerberos", "realm.sh")


class _LogPipe:
    """What a process writes into the named pipe `path`, read for as long as
    the process runs; waiters wake on every new piece and at its end."""

    def __init__(self, path):
        # Opened for reading and writing, the pipe neither blocks this open
        # nor reads as ended before the writer opens it.
        self._fd = os.open(path, os.O_RDWR | os.O_NONBLOCK | os.O_CLOEXEC)
        self._pidfd = None
        self._text = ""
        self._ended = False
        self._changed = threading.Condition()
        self._thread = None

    def follow(self, pid):
        """Reads on until process `pid` has ended."""
        self._pidfd = os.pidfd_open(pid)
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()

    def _pump(self):
        poller = select.poll()
        poller.register(self._fd, select.POLLIN)
        poller.register(self._pidfd, select.POLLIN)
        ended = False
        while not ended:
            ready = [fd for fd, _ in poller.poll()]
            ended = self._pidfd in ready
            # Read to the end of what is there, also what the process wrote
            # just before it ended.
            pieces = []
            while True:
                try:
                    piece = os.read(self._fd, 65536)
                except BlockingIOError:
                    break
                if not piece:
                    break
                pieces.append(piece.decode("utf-8", "replace"))
            with self._changed:
                self._text += "".join(pieces)
                self._ended = ended
                self._changed.notify_all()
        os.close(self._pidfd)
        os.close(self._fd)

    def wait_for_text(self, text):
        """True once `text` was written, False when the process ended without
        writing it."""
        with self._changed:
            while text not in self._text and not self._ended:
                self._changed.wait()
            return text in self._text

    def text(self):
        with self._changed:
            return self._text

    def close(self):
        """Once the process has ended: waits for the last piece. Again it
        does nothing."""
        if self._thread is not None:
            self._thread.join()
        elif self._fd is not None:
            os.close(self._fd)
        self._fd = None


class KerberosRealm:
    """A private Kerberos realm on loopback, made by tests/kerberos/realm.sh
    (the recipe the native tests use too). start() points KRB5_CONFIG,
    KRB5_KDC_PROFILE, KRB5CCNAME and KRB5_KTNAME of this process (and so of
    a test server started later) into its directory, and stop() sets them
    back; get_ticket() runs kinit. A realm that does not come up raises
    TestServerError."""

    VARIABLES = ("KRB5_CONFIG", "KRB5_KDC_PROFILE", "KRB5CCNAME", "KRB5_KTNAME")

    REALM = "TROBIX.TEST"
    USER = "tester"
    PASSWORD = "Tr0bix-test-pw"

    def __init__(self, timeout=60.0):
        self.timeout = timeout
        self.directory = None
        self.process = None
        self.port = None
        self._saved = None
        self._log = None

    def user_principal(self, user=USER):
        return "%s@%s" % (user, self.REALM)

    def start(self):
        self._saved = {name: os.environ.get(name) for name in self.VARIABLES}
        # The port is free when probed, but another process may take it
        # before the KDC binds it; the KDC then says so and exits, and the
        # realm is made again on another port.
        for _ in range(10):
            if self._start_on_free_port():
                return self
            if not self._logged("Address already in use"):
                break
            self._end_kdc()
        self.stop()
        raise TestServerError("the Kerberos realm did not come up")

    def _free_port(self):
        """A port the system has just handed out on 127.0.0.1, free for TCP
        and UDP (the KDC listens on both)."""
        for _ in range(100):
            with socket.socket() as tcp:
                tcp.bind(("127.0.0.1", 0))
                port = tcp.getsockname()[1]
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                    try:
                        udp.bind(("127.0.0.1", port))
                    except OSError:
                        continue
            return port
        raise TestServerError("no port free for TCP and UDP")

    def _start_on_free_port(self):
        """Starts the realm; True once its KDC serves, False when it ended."""
        self.directory = tempfile.mkdtemp(prefix="trobix-krb5-")
        self.port = self._free_port()
        d = self.directory
        os.environ.update({"KRB5_CONFIG": d + "/krb5.conf", "KRB5_KDC_PROFILE": d + "/kdc.conf",
                           "KRB5CCNAME": "FILE:" + d + "/ccache", "KRB5_KTNAME": "FILE:" + d + "/keytab"})
        # The KDC's log is a pipe read here: its "commencing operation" line,
        # written once it listens, says that it serves, and its end that it
        # never will (another process took the port first, say).
        kdc_log = os.path.join(d, "kdc.log")
        os.mkfifo(kdc_log, 0o600)
        self._log = _LogPipe(kdc_log)
        log = open(os.path.join(d, "commands.log"), "ab")
        self.process = subprocess.Popen(["/bin/sh", REALM_SCRIPT, d, str(self.port)], stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=log)
        log.close()
        self._log.follow(self.process.pid)
        if not self._log.wait_for_text("commencing operation"):
            self._log.close()
            return False
        try:
            with socket.create_connection(("127.0.0.1", self.port)):
                return True
        except OSError:
            return False

    def _logged(self, text):
        return self._log is not None and text in self._log.text()

    def get_ticket(self, user=USER):
        # A KDC on a loaded machine can miss kinit's short reply window, so a
        # refused first try is tried again.
        for _ in range(3):
            done = subprocess.run(["/usr/bin/kinit", self.user_principal(user)],
                                  input=(self.PASSWORD + "\n").encode(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            if done.returncode == 0:
                return True
        return False

    def _end_kdc(self):
        """Ends the KDC (when it still runs) and removes the realm's directory."""
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None
        if self._log is not None:
            self._log.close()
            self._log = None
        if self.directory is not None:
            shutil.rmtree(self.directory, ignore_errors=True)
            self.directory = None

    def stop(self):
        self._end_kdc()
        if self._saved is not None:
            for name, value in self._saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
            self._saved = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


def main(argv):
    """testserver.py [--volumes N] [--command TEXT]... -- COMMAND [ARGS...]: runs
    COMMAND with the port of a test server appended, after giving the server
    each TEXT as a command (each must answer "ok")."""
    usage = "usage: testserver.py [--volumes N] [--command TEXT]... -- COMMAND [ARGS...]\n"
    volumes = 1
    commands = []
    if "--" not in argv:
        sys.stderr.write(usage)
        return 2
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    while options:
        if options[0] == "--volumes" and len(options) >= 2:
            volumes = int(options[1])
        elif options[0] == "--command" and len(options) >= 2:
            commands.append(options[1])
        else:
            sys.stderr.write(usage)
            return 2
        options = options[2:]
    if not command:
        sys.stderr.write("testserver.py: no command\n")
        return 2
    with TestServer(volumes=volumes) as server:
        for text in commands:
            answer = server.command(text)
            if answer != "ok":
                sys.stderr.write("testserver.py: %r answered %r\n" % (text, answer))
                return 2
        return subprocess.call(command + [str(server.ports[0])])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
