"""The start and end of a child's code that runs with the trace on: it
switches its own trace on through the trace-control file of its user (a
part for its process id, written under the file's lock) before it makes the
connection `second`, and off again at the end. A test's own code goes
between the two; see conftest.run_in_child for how it runs."""

import textwrap

PROLOGUE = textwrap.dedent("""
    import fcntl, mmap, os, pwd, struct, sys
    import voredede
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    conn = voredede.connect("127.0.0.1:%d" % port, "", user, password, None)
    home = pwd.getpwuid(os.geteuid()).pw_dir
    path = os.path.join(home, ".zyr", os.uname().nodename, "TROBIX.shm")
    def switch(slot, flags):
        with open(path, "r+b") as f:
            fcntl.lockf(f, fcntl.LOCK_EX)
            m = mmap.mmap(f.fileno(), 26656)
            if slot is None:
                slots = [struct.unpack_from("=I", m, 256 + 264 * i)[0] for i in range(100)]
                slot = 256 + 264 * slots.index(0)
                struct.pack_into("=I", m, slot, os.getpid())
                m[slot + 8:slot + 8 + len(flags)] = flags
            else:
                m[slot:slot + 264] = bytes(264)
            struct.pack_into("=I", m, 0, struct.unpack_from("=I", m, 0)[0] + 1)
            m.close()
            fcntl.lockf(f, fcntl.LOCK_UN)
        return slot
    slot = switch(None, b"a:d\\0")
    second = voredede.connect("127.0.0.1:%d" % port, "", user, password, None)
""")

EPILOGUE = textwrap.dedent("""
    second.close()
    switch(slot, None)
    conn.close()
""")


def traced(body):
    """The child's code: `body` (indented as it likes) between the two."""
    return PROLOGUE + textwrap.dedent(body) + EPILOGUE
