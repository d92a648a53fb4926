"""The type stub shipped beside the module (voredede.pyi) cannot drift from
it: every public name of the module, of LOB and of the connection and cursor
classes is declared there and nothing else is, and each call takes the
parameters help() shows: those of its text signature (names, which are
positional only, which have a default, and the default), or, for a call that
has none, the forms the first line of its docstring names."""

import ast
import inspect
import os
import re

import pytest

import voredede

# Special methods a program calls through syntax (with, for); the others are
# the machinery of every object.
PROTOCOL_METHODS = {"__enter__", "__exit__", "__iter__", "__next__"}
# The classes whose calls and attributes are compared; the exception classes
# are compared by name (their attributes are set on each error raised).
# The connection and cursor types are no names of the module: the stub gives
# them private names, so that it promises no attribute the module lacks.
CLASSES = ("LOB", "_Connection", "_Cursor")


def stub_path():
    return os.path.join(os.path.dirname(voredede.__file__), "voredede.pyi")


def read_stub(path):
    """{qualified name: ("function", [forms]) | ("class", None) | ("attribute", None)}
    for the public names of the stub; a form is a list of (name, kind, default
    text or None), self left out."""
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    names = {}

    def form(node):
        args = node.args
        params = []
        positional = [(a, "POSITIONAL_ONLY") for a in args.posonlyargs] + \
                     [(a, "POSITIONAL_OR_KEYWORD") for a in args.args]
        defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
        for (arg, kind), default in zip(positional, defaults):
            params.append((arg.arg, kind, None if default is None else ast.unparse(default)))
        for arg, default in zip(args.kwonlyargs, args.kw_defaults):
            params.append((arg.arg, "KEYWORD_ONLY", None if default is None else ast.unparse(default)))
        if params and params[0][0] == "self":
            params = params[1:]
        return params

    def collect(body, prefix):
        for node in body:
            if isinstance(node, ast.FunctionDef):
                entry = names.setdefault(prefix + node.name, ("function", []))
                entry[1].append(form(node))
            elif isinstance(node, ast.ClassDef):
                names[prefix + node.name] = ("class", None)
                if prefix + node.name in CLASSES:
                    collect(node.body, prefix + node.name + ".")
            elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
                names[prefix + node.target.id] = ("attribute", None)
            elif isinstance(node, ast.Assign):
                # An alias (Date = datetime.date) names what the module names.
                for target in node.targets:
                    if isinstance(target, ast.Name):
                        names[prefix + target.id] = ("attribute", None)
    collect(tree.body, "")
    return {name: entry for name, entry in names.items()
            if not name.rsplit(".", 1)[-1].startswith("_") or name.rsplit(".", 1)[-1] in PROTOCOL_METHODS
            or name == "__version__" or name.endswith(".__init__") or name in CLASSES}


def runtime_names(conn):
    """{qualified name: object} of what the module offers a program."""
    cursor = conn.cursor()
    names = {}
    for name, value in vars(voredede).items():
        if not name.startswith("_") or name == "__version__":
            names[name] = value
    # The connection and cursor classes are not names of the module; the stub
    # declares them, under private names, so that a program can name the types.
    for cls, prefix in zip((voredede.LOB, type(conn), type(cursor)), CLASSES):
        names[prefix] = cls
        for name, value in vars(cls).items():
            if not name.startswith("_") or name in PROTOCOL_METHODS:
                names[prefix + "." + name] = getattr(cls, name)
    names["LOB.__init__"] = voredede.LOB.__init__
    cursor.close()
    return names


def help_forms(name, value):
    """The forms help() shows for a call: [(forms, complete)], complete when
    they come from a text signature (kinds and defaults known)."""
    short = name.rsplit(".", 1)[-1]
    if short == "__init__":
        # A class's own text signature (help(voredede.LOB) shows "LOB()").
        owner = voredede.LOB
        signature = inspect.signature(owner)
    elif (inspect.isfunction(value) and value.__module__ == "voredede") or \
            getattr(value, "__text_signature__", None):
        # The module's calls written in Python show their own signature.
        signature = inspect.signature(value)
    else:
        signature = None
    if signature is not None:
        params = [(p.name, p.kind.name, None if p.default is inspect.Parameter.empty else repr(p.default))
                  for p in signature.parameters.values() if p.name != "self"]
        return [params], True
    first = (value.__doc__ or "").split("\n\n", 1)[0]
    forms = []
    for match in re.finditer(r"\b(\w+)\(([^)]*)\)", first):
        if match.group(1) == short:
            # "size=cursor.arraysize" names the parameter size.
            forms.append([(p.split("=", 1)[0].strip(), None, None) for p in match.group(2).split(",") if p.strip()])
    return forms, False


def compare(stub, runtime):
    """The differences, one line each; those of a name the stub lacks first."""
    missing = sorted(name for name in runtime if name not in stub)
    extra = sorted(name for name in stub if name not in runtime)
    problems = []
    for name in sorted(set(stub) & set(runtime)):
        kind, stub_forms = stub[name]
        value = runtime[name]
        if kind == "class":
            if not isinstance(value, type):
                problems.append("%s: a class in the stub, a %s in the module" % (name, type(value).__name__))
            continue
        is_call = callable(value) and not isinstance(value, type)
        if kind == "attribute":
            if is_call:
                problems.append("%s: an attribute in the stub, a call in the module" % name)
            continue
        if not is_call:
            problems.append("%s: a call in the stub, not one in the module" % name)
            continue
        forms, complete = help_forms(name, value)
        if not forms:
            problems.append("%s: help() shows no signature (give the call a text signature or a docstring "
                            "that starts with %s(...))" % (name, name.rsplit(".", 1)[-1]))
        elif complete:
            if len(stub_forms) != 1:
                problems.append("%s: one signature in help(), %d overloads in the stub" % (name, len(stub_forms)))
            else:
                # A default of "..." in the stub stands for any value.
                got = [(n, k, d) for n, k, d in stub_forms[0]]
                want = [(n, k, "..." if d is not None and (n, k, "...") in got else d) for n, k, d in forms[0]]
                if got != want:
                    problems.append("%s: help() shows %s, the stub %s" % (name, want, got))
        else:
            want = sorted([n for n, _, _ in f] for f in forms)
            got = sorted([n for n, _, _ in f] for f in stub_forms)
            if want != got:
                problems.append("%s: the docstring names %s, the stub %s" % (name, want, got))
    report = []
    if missing:
        report.append("voredede.pyi lacks: " + ", ".join(missing))
    if extra:
        report.append("voredede.pyi declares what the module has not: " + ", ".join(extra))
    return report + problems


def test_stub_is_beside_the_module_without_a_marker():
    folder = os.path.dirname(voredede.__file__)
    assert os.path.isfile(stub_path())
    # py.typed marks a package; beside a single module it would speak for
    # every module of the folder.
    assert not os.path.exists(os.path.join(folder, "py.typed"))


def test_stub_matches_what_help_shows(conn):
    problems = compare(read_stub(stub_path()), runtime_names(conn))
    assert not problems, "\n".join(problems)


FAKE_DOC = "f(a, b) or f(a)\n\nWhat it does."


def fake_call():
    pass


fake_call.__doc__ = FAKE_DOC


@pytest.mark.parametrize("stub_text, expected", [
    ("def f(a, b): ...\n", ["f: the docstring names [['a'], ['a', 'b']], the stub [['a', 'b']]"]),
    ("from typing import overload\n@overload\ndef f(a): ...\n@overload\ndef f(a, b): ...\n", []),
    ("", ["voredede.pyi lacks: f"]),
    ("def f(a): ...\ndef g(): ...\n", ["voredede.pyi declares what the module has not: g",
                                       "f: the docstring names [['a'], ['a', 'b']], the stub [['a']]"]),
    ("f: int\n", ["f: an attribute in the stub, a call in the module"]),
])
def test_a_drift_is_named(tmp_path, stub_text, expected):
    path = tmp_path / "fake.pyi"
    path.write_text(stub_text)
    assert compare(read_stub(str(path)), {"f": fake_call}) == expected


@pytest.mark.parametrize("stub_text, expected", [
    ("def connect(address, database, user, password, properties, /): ...\n", []),
    # Taken by keyword in the stub, by position alone in the module.
    ("def connect(address, database, user, password, properties): ...\n",
     ["connect: help() shows %s, the stub %s" % (
         [(n, "POSITIONAL_ONLY", None) for n in ("address", "database", "user", "password", "properties")],
         [(n, "POSITIONAL_OR_KEYWORD", None) for n in ("address", "database", "user", "password", "properties")])]),
    # A default the module does not have.
    ("def connect(address, database, user, password, properties=None, /): ...\n",
     ["connect: help() shows %s, the stub %s" % (
         [(n, "POSITIONAL_ONLY", None) for n in ("address", "database", "user", "password", "properties")],
         [(n, "POSITIONAL_ONLY", "None" if n == "properties" else None)
          for n in ("address", "database", "user", "password", "properties")])]),
])
def test_a_text_signature_is_compared_by_kind_and_default(tmp_path, stub_text, expected):
    path = tmp_path / "fake.pyi"
    path.write_text(stub_text)
    assert compare(read_stub(str(path)), {"connect": voredede.connect}) == expected


# A program of the guide's everyday use, which a type checker must pass with
# the stub: a cursor is a cursor, never None to test first.
EVERYDAY = '''
import datetime
from decimal import Decimal
from typing import Any, List, Optional, Tuple

import voredede


def run(address: str, user: str, password: str) -> List[Tuple[Any, ...]]:
    conn = voredede.connect(address, "", user, password, None)
    conn.cursor().execute("CREATE TABLE T (ID INT, AMOUNT DECIMAL(10,2), PLACED TIMESTAMP)")
    cur = conn.cursor()
    cur.execute("INSERT INTO T VALUES (?, ?, ?)", (1, Decimal("1.50"), datetime.datetime(2024, 1, 2)))
    cur.executemany("INSERT INTO T VALUES (?, ?, ?)", [(2, None, None), (3, Decimal("2"), None)])
    conn.commit()
    with conn.cursor() as reader:
        reader.execute("SELECT ID FROM T WHERE ID >= ?", [1])
        first: Optional[Tuple[Any, ...]] = reader.fetchone()
        assert first is not None
        rows = reader.fetchall()
    try:
        cur.execute("INSERT INTO NOSUCH VALUES (1)")
    except voredede.ProgrammingError as refused:
        print(refused.errorcode, refused.errortext)
    names = [column[0] for column in cur.description] if cur.description else []
    print(names, conn.getproperty("DATAFORMATSUPPORT"))
    conn.close()
    return rows
'''


# numpy scalars bind as their numbers (by __index__ or __float__): the stub
# takes them too.
NUMPY_SCALARS = '''
import numpy as np
import voredede


def store() -> None:
    conn = voredede.connect("localhost:30015", "", "SYSTEM", "Manager1", None)
    cur = conn.cursor()
    cur.execute("INSERT INTO T VALUES (?, ?, ?, ?)", (np.int64(5), np.float32(1.5), np.bool_(True), np.uint8(65)))
    cur.executemany("INSERT INTO T VALUES (?)", [(np.int32(1),), (np.float64(2.5),)])
'''


@pytest.mark.parametrize("program, needs", [(EVERYDAY, None), (NUMPY_SCALARS, "numpy")],
                         ids=["everyday", "numpy scalars"])
def test_everyday_use_passes_a_strict_type_check(tmp_path, program, needs):
    api = pytest.importorskip("mypy.api")
    if needs is not None:
        pytest.importorskip(needs)
    with open(stub_path(), encoding="utf-8") as f:
        (tmp_path / "voredede.pyi").write_text(f.read())
    (tmp_path / "everyday.py").write_text(program)
    out, err, status = api.run(["--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
                                str(tmp_path / "everyday.py")])
    assert status == 0, out + err

