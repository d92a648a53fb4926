"""The guides cannot drift from the code: every Python example of
docs/python.md runs, in order, as one session against a test server of its
own (with `address`, `user` and `password` set, as the guide says), and every
C++ example of docs/native.md is quoted from the native sample the suite
builds and runs."""

import os
import traceback

import pytest

from testserver import TestServer

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
USER = "SYSTEM"
PASSWORD = "Manager1"


def fenced_blocks(path, language):
    """(line number, text) of each ```language block of the file."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    start = None
    for number, line in enumerate(lines, 1):
        if start is None and line.strip() == "```" + language:
            start = number
            body = []
        elif start is not None and line.strip() == "```":
            blocks.append((start, "\n".join(body)))
            start = None
        elif start is not None:
            body.append(line)
    assert start is None, "%s: block at line %d is not closed" % (path, start)
    return blocks


def test_blocks_are_found_and_an_unclosed_one_is_refused(tmp_path):
    guide = tmp_path / "guide.md"
    guide.write_text("text\n```python\na = 1\n```\n```cpp\nx\n```\n```python\nb = a\n```\n")
    assert fenced_blocks(str(guide), "python") == [(2, "a = 1"), (8, "b = a")]
    guide.write_text("```python\na = 1\n")
    with pytest.raises(AssertionError):
        fenced_blocks(str(guide), "python")


@pytest.fixture(scope="module")
def guide_server():
    """A server of the guide's own: its tables are the only ones there."""
    with TestServer(args=["--user", "%s:%s" % (USER, PASSWORD)]) as running:
        yield running


def test_every_python_example_of_the_guide_runs(guide_server):
    path = os.path.join(ROOT, "docs", "python.md")
    blocks = fenced_blocks(path, "python")
    assert len(blocks) >= 10
    session = {"address": "127.0.0.1:%d" % guide_server.ports[0], "user": USER, "password": PASSWORD}
    for line, code in blocks:
        compiled = compile(code, "%s:%d" % (path, line), "exec")
        try:
            exec(compiled, session)
        except Exception:
            pytest.fail("the example at docs/python.md line %d fails:\n%s" % (line, traceback.format_exc()))


def normalised(text):
    return [line.strip() for line in text.split("\n") if line.strip()]


def test_every_native_example_is_quoted_from_the_sample():
    with open(os.path.join(ROOT, "samples", "native_sample.cpp"), encoding="utf-8") as f:
        sample = normalised(f.read())
    blocks = fenced_blocks(os.path.join(ROOT, "docs", "native.md"), "cpp")
    assert blocks
    for line, code in blocks:
        quoted = normalised(code)
        assert any(sample[i:i + len(quoted)] == quoted for i in range(len(sample))), \
            "docs/native.md line %d is not a piece of samples/native_sample.cpp" % line
