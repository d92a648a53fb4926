"""The guides cannot drift from the code: every Python example of
docs/python.md runs, in order, as one session against a test server of its
own (with `address`, `user` and `password` set, as the guide says), and every
C++ example of docs/native.md is quoted from the native sample the suite
builds and runs."""

import os
import re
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


# The connect properties: the one list in the code, the keys its readers look
# up, and the guides' tables of them must name the same keys, so a property
# can be neither added nor dropped without the guides saying so.
KEYS_HEADER = os.path.join(ROOT, "src", "Interfaces", "TROBIX", "impl", "runtime", "ConnectPropertyKeys.hpp")
CRYPTO_NAMES = os.path.join(ROOT, "src", "Crypto", "Configuration", "Configuration.cpp")
READER = re.compile(r"\b(?:getProperty|getBooleanProperty|containsProperty|getValue|getArgument|getBooleanArgument)"
                    r"\(\s*\"([^\"]*)\"")
# Readers of the crypto layer, which names its keys Configuration::cSsl...
CRYPTO_READER = re.compile(r"\b(?:getArgument|getBooleanArgument|securitySwitch|singleArgument)"
                           r"\(\s*(?:uri,\s*)?(cSsl\w+)")
# Looked up by a reader of the patterns above, but not in the connect
# properties: each with where it comes from.
NOT_CONNECT_PROPERTIES = {
    "DEFERRED_LOB_WRITING": "the connection's client info (setClientInfo)",
}


def listed_keys():
    """{constant name: key} of the one list."""
    with open(KEYS_HEADER, encoding="utf-8") as f:
        return dict(re.findall(r"constexpr char (\w+)\[\] = \"([^\"]+)\";", f.read()))


def library_sources():
    for folder, _, files in os.walk(os.path.join(ROOT, "src")):
        for name in files:
            if name.endswith(".cpp") and not name.endswith("_test.cpp") and "testsupport" not in folder:
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, ROOT), f.read()


def keys_read_in_source():
    """{key: first file that looks it up} over the library's sources, by literal,
    by the list's constant or by the crypto layer's name."""
    with open(CRYPTO_NAMES, encoding="utf-8") as f:
        crypto = dict(re.findall(r"Configuration::(cSsl\w+) = \"([^\"]+)\";", f.read()))
    constants = listed_keys()
    read = {}
    for path, text in library_sources():
        found = READER.findall(text)
        found += [constants.get(name, "ConnectKey::" + name) for name in re.findall(r"\bConnectKey::(\w+)", text)]
        found += [crypto.get(name, name) for name in CRYPTO_READER.findall(text)]
        for key in found:
            read.setdefault(key, path)
    return read


def guide_table_keys(path, anchor):
    """The keys in backquotes of the first column of the first table after the
    line that starts with `anchor`."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = next(n for n, line in enumerate(lines) if line.startswith(anchor))
    rows = []
    for line in lines[start + 1:]:
        if line.startswith("|"):
            rows.append(line)
        elif rows:
            break
    assert len(rows) > 2, "%s: no table after %r" % (path, anchor)
    keys = []
    for row in rows[2:]:
        keys += re.findall(r"`([^`]+)`", row.split("|")[1])
    return keys


def test_the_list_has_every_key_the_library_reads_and_no_other():
    listed = listed_keys()
    assert all(name == key for name, key in listed.items()), "a constant is named after its key"
    read = keys_read_in_source()
    missing = {key: path for key, path in read.items() if key not in listed.values() and
               key not in NOT_CONNECT_PROPERTIES}
    assert not missing, "read in the source but missing from ConnectPropertyKeys.hpp: %s" % missing
    unread = set(listed.values()) - set(read)
    assert not unread, "listed in ConnectPropertyKeys.hpp but read nowhere: %s" % sorted(unread)


@pytest.mark.parametrize("guide, anchor", [("python.md", "### Connect properties"),
                                           ("native.md", "**Connect properties.**")])
def test_every_connect_property_is_in_the_guides_table_and_no_other(guide, anchor):
    listed = set(listed_keys().values())
    keys = guide_table_keys(os.path.join(ROOT, "docs", guide), anchor)
    assert len(keys) == len(set(keys)), "a key is in the table twice"
    assert not listed - set(keys), "missing from the table of docs/%s: %s" % (guide, sorted(listed - set(keys)))
    assert not set(keys) - listed, "in docs/%s's table, not a connect property: %s" % (
        guide, sorted(set(keys) - listed))
