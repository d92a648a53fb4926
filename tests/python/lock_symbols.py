"""Which library calls of compiled objects may wait with the interpreter lock
held: the compiler's view of the module, whatever the source's spelling.

Reads the objects' code with objdump (instructions with their relocations)
and builds the call graph of their functions. A function of the library
(a symbol the shared library defines) is a call that may wait when the one
table of the module's library calls (library_calls.txt) says so. Every
instance of withoutInterpreter lets the lock go for the call it makes; a
function of the objects runs with the lock released when every direct call
of it comes from such an instance or from another function that does, and
its address is taken nowhere (a call through a pointer is not followed).
Every other function may hold the lock. A finding is then:

  - a function that may hold the lock and calls a library function that
    may wait (directly, or by a jump to it);
  - any other reference to such a function (its address taken, as for a
    pointer to a member, in code or in data): where it is called from
    cannot be followed;
  - a library function the objects call that the table does not list.

Standard library and binutils only."""

import collections
import os
import re
import subprocess

# The mangled names of withoutInterpreter's instances start so; things
# declared inside it (its Restore) are local names, "_ZZN...".
RELEASING = "_ZN8voredede18withoutInterpreterI"
CALLS = {"call", "jmp"}


def read_table(path):
    """{qualified name: True when it may wait} from library_calls.txt."""
    table = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, kind = line.split()
            if kind not in ("waits", "at-hand") or name in table:
                raise ValueError("%s:%d: %r" % (path, number, line))
            table[name] = kind == "waits"
    return table


def library_symbols(library):
    """The symbols the shared library defines, in the library's namespace."""
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.split() and line.split()[-1].startswith("_ZN6TROBIX")}


def demangled(symbols):
    """{mangled: qualified name without its parameters}."""
    symbols = sorted(symbols)
    if not symbols:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(symbols) + "\n", check=True, stdout=subprocess.PIPE,
                         text=True).stdout.splitlines()
    names = {}
    for mangled, full in zip(symbols, out):
        full = full.replace("(anonymous namespace)", "{anonymous}")
        depth, end = 0, len(full)
        for at, ch in enumerate(full):
            if ch == "<":
                depth += 1
            elif ch == ">":
                depth -= 1
            elif ch == "(" and depth == 0:
                end = at
                break
        names[mangled] = full[:end].replace("{anonymous}", "(anonymous namespace)")
    return names


def objdump(options, path):
    return subprocess.run(["objdump"] + options + [path], check=True, stdout=subprocess.PIPE, text=True).stdout


def lines_by_section(text, header):
    """(section, line) for each line of objdump's output after the first
    section header (the regular expression `header`, the name its group)."""
    section = None
    for line in text.splitlines():
        m = re.match(header, line)
        if m:
            section = m.group(1)
        elif section is not None:
            yield section, line


def relocation(text):
    """(symbol, addend) of the relocation that ends `text`, or None."""
    m = re.search(r"R_X86_64_\w+\s+(\S+?)(?:([+-])0x([0-9a-f]+))?$", text)
    if not m:
        return None
    return m.group(1), int(m.group(3), 16) * (-1 if m.group(2) == "-" else 1) if m.group(3) else 0


def base(name):
    """A function's name, its compiler-split cold part folded into it."""
    return re.sub(r"\.cold(\.\d+)?$", "", name)


class Graph:
    """The functions of some objects: whom each calls, what each otherwise
    refers to, and what data refers to."""

    def __init__(self):
        self.functions = set()
        self.calls = collections.defaultdict(set)    # function -> functions and symbols it calls
        self.taken = collections.defaultdict(set)    # function -> symbols whose address it takes
        self.taken_in_data = collections.defaultdict(set)  # symbol -> "object section" where data holds it

    def read(self, path):
        labels = collections.defaultdict(list)  # section -> [(offset, function)]
        refs = []  # (function, mnemonic, symbol, offset into it)
        function = None
        for section, line in lines_by_section(objdump(["-dr", "-w", "--no-show-raw-insn"], path),
                                              r"Disassembly of section (\S+):$"):
            m = re.match(r"([0-9a-f]+) <(.+)>:$", line)
            if m:
                function = base(m.group(2))
                self.functions.add(function)
                labels[section].append((int(m.group(1), 16), function))
                continue
            m = re.match(r"\s+[0-9a-f]+:\t(.*)$", line)
            if not m or function is None:
                continue
            fields = m.group(1).split("\t")
            words = fields[0].split()
            mnemonic = next((w for w in words if w not in ("notrack", "bnd", "rex", "data16", "cs", "ds")), "")
            mnemonic = re.sub(r"q$", "", mnemonic)
            reloc = relocation(m.group(1))
            if reloc:
                # The field relocated ends the instruction: its target is 4
                # bytes past the addend.
                refs.append((function, mnemonic, reloc[0], reloc[1] + 4))
                continue
            target = re.search(r"<([^>+]+)(\+0x[0-9a-f]+)?>", fields[0])
            if target and (mnemonic in CALLS or mnemonic.startswith("j")):
                callee = base(target.group(1))
                if callee != function:
                    self.calls[function].add(callee)
        for function, mnemonic, symbol, offset in refs:
            if symbol.startswith("."):
                # A section of this object and an offset in it: its function.
                symbol = self._function_at(labels, symbol, offset)
                if symbol is None or symbol == function:
                    continue
            symbol = base(symbol)
            if mnemonic in CALLS or mnemonic.startswith("j"):
                self.calls[function].add(symbol)
            else:
                self.taken[function].add(symbol)
        self._read_data(path, labels)

    @staticmethod
    def _function_at(labels, section, offset):
        best = None
        for start, name in labels.get(section, ()):
            if start <= offset and (best is None or start >= best[0]):
                best = (start, name)
        return best[1] if best else None

    def _read_data(self, path, labels):
        for section, line in lines_by_section(objdump(["-r", "-w"], path), r"RELOCATION RECORDS FOR \[(\S+)\]:$"):
            reloc = relocation(line)
            if not reloc or section.startswith((".text", ".eh_frame", ".debug", ".note")):
                continue
            symbol = reloc[0]
            if symbol.startswith("."):
                symbol = self._function_at(labels, symbol, reloc[1])
                if symbol is None:
                    continue
            self.taken_in_data[base(symbol)].add("%s %s" % (os.path.basename(path), section))

    def released(self):
        """The functions that run only with the interpreter lock released."""
        callers = collections.defaultdict(set)
        for caller, callees in self.calls.items():
            for callee in callees:
                callers[callee].add(caller)
        taken = set(self.taken_in_data)
        for symbols in self.taken.values():
            taken |= symbols
        releasing = {f for f in self.functions if f.startswith(RELEASING)}
        # Everything reached from an instance, then taken away while some
        # caller may hold the lock.
        inside, todo = set(), list(releasing)
        while todo:
            for callee in self.calls.get(todo.pop(), ()):
                if callee in self.functions and callee not in inside and callee not in releasing:
                    inside.add(callee)
                    todo.append(callee)
        changed = True
        while changed:
            changed = False
            for f in sorted(inside):
                if f in taken or not callers[f] or any(c not in inside and c not in releasing for c in callers[f]):
                    inside.discard(f)
                    changed = True
        return releasing | inside


def findings(objects, library, table):
    """What breaks the rule in `objects`, one line each (see the module's
    comment); empty when nothing does."""
    graph = Graph()
    for path in objects:
        graph.read(path)
    exported = library_symbols(library)
    used = set()
    for refs in list(graph.calls.values()) + list(graph.taken.values()):
        used |= {s for s in refs if s in exported}
    used |= {s for s in graph.taken_in_data if s in exported}
    names = demangled(used | graph.functions)
    found = []
    # A reader that understood nothing would find nothing wrong either.
    if not used:
        found.append("no library call read from %d objects: does the reader know this machine's code?" % len(objects))
    if not any(f.startswith(RELEASING) for f in graph.functions):
        found.append("no withoutInterpreter of its own in the objects: inlined, its calls cannot be told apart")
    for symbol in sorted(used):
        if names[symbol] not in table:
            found.append("%s: a library call library_calls.txt does not list; say whether it waits" % names[symbol])
    waits = {s for s in used if table.get(names[s], False)}
    released = graph.released()
    for function in sorted(graph.functions):
        for symbol in sorted(graph.calls.get(function, set()) & waits):
            if function not in released:
                found.append("%s: calls %s with the interpreter lock held" % (names[function], names[symbol]))
        for symbol in sorted(graph.taken.get(function, set()) & waits):
            found.append("%s: takes the address of %s, whose calls cannot be followed" %
                         (names[function], names[symbol]))
    for symbol in sorted(set(graph.taken_in_data) & waits):
        found.append("%s: its address is held in %s, whose calls cannot be followed" %
                     (names[symbol], ", ".join(sorted(graph.taken_in_data[symbol]))))
    return found
