#!/usr/bin/env python3
"""Checks the page's built program: every function that can be on the stack while the page
waits is instrumented by ASYNCIFY, whatever src/web/CMakeLists.txt takes out of it.

The waits are the imports the core's JavaScript implements with Asyncify (EM_ASYNC_JS). A
function can be on the stack during one when a chain of calls leads from it to such an import:
direct calls, and calls through the table resolved to every table entry of the called type (a
call_indirect of any other type traps, so no other entry can be reached). A function on such a
chain that does not read ASYNCIFY's state would lose its stack when the page waits.

    asyncify_check.py DIR

DIR holds mudlex-core.wasm, mudlex-core.js and mudlex-core.js.symbols (the link's
--emit-symbol-map). Exit status 77 (skipped) without binaryen's wasm-dis."""

import collections
import os
import re
import shutil
import subprocess
import sys

SKIP = 77


def readable(name):
    """A name of the symbol map as C++ writes it (the map escapes some characters as \\xx)."""
    return re.sub(r"\\([0-9a-f]{2})", lambda m: chr(int(m.group(1), 16)), name)


def signature(text):
    """The parameter and result types of a function or type header, as one string."""
    params = re.findall(r"\(param (?:\$\S+ )?([^()]*)\)", text)
    results = re.findall(r"\(result ([^()]*)\)", text)
    return " ".join(" ".join(p.split()) for p in params) + "->" + " ".join(results)


class Program:
    """The functions of the disassembled program: names, types, calls, the table."""

    def __init__(self, wat, names):
        self.types = {}
        self.imports = {}  # minified import name -> function
        self.sig = {}  # function -> signature
        self.body = collections.defaultdict(list)
        self.table = []
        current = None
        for line in wat.split("\n"):
            if m := re.match(r" \(type \$(\S+) \(func(.*)\)\)$", line):
                self.types[m.group(1)] = signature(m.group(2))
            elif m := re.match(r' \(import "[^"]*" "([^"]*)" \(func \$([^\s)]+)(.*)\)\)$', line):
                self.imports[m.group(1)] = m.group(2)
                self.sig[m.group(2)] = signature(m.group(3))
            elif m := re.match(r" \(elem \(i32.const \d+\)(.*)\)$", line):
                self.table += re.findall(r"\$([^\s)]+)", m.group(1))
            elif m := re.match(r" \(func \$([^\s)]+)(.*)$", line):
                current = m.group(1)
                self.sig[current] = signature(m.group(2))
            elif current and line.startswith("  "):
                self.body[current].append(line)
            elif not line.startswith("  "):
                current = None
        # wasm-dis calls the imports $fimport$N and the other functions $N, N counted after the
        # imports in the map's numbering.
        count = len(self.imports)
        self.name = {}
        for f in self.sig:
            index = int(f[len("fimport$"):]) if f.startswith("fimport$") else int(f) + count
            self.name[f] = readable(names[index])
        if len(self.name) != len(names):
            raise SystemExit(f"the symbol map names {len(names)} functions, the program has {len(self.name)}")
        self.text = {f: "\n".join(b) for f, b in self.body.items()}

    def by_name(self, name):
        return next(f for f, n in self.name.items() if n == name)

    def callers(self):
        """Who may call whom: direct calls, and calls through the table by the callee's type."""
        by_sig = collections.defaultdict(set)
        for f in self.table:
            by_sig[self.sig[f]].add(f)
        callers = collections.defaultdict(set)
        for f, text in self.text.items():
            for g in re.findall(r"\(call \$([^\s)]+)", text):
                callers[g].add(f)
            for t in re.findall(r"\(call_indirect (?:\$\S+ )?\(type \$([^\s)]+)\)", text):
                for g in by_sig[self.types[t]]:
                    callers[g].add(f)
        return callers

    def instrumented(self):
        """The functions that read ASYNCIFY's state (the global asyncify_start_unwind sets)."""
        start = self.text[self.by_name("asyncify_start_unwind")]
        state = re.search(r"global.set \$(\S+)\n\s+\(i32.const 1\)", start).group(1)
        own = {self.by_name(n) for n in ("asyncify_start_unwind", "asyncify_stop_unwind",
                                          "asyncify_start_rewind", "asyncify_stop_rewind")}
        reads = re.compile(r"global.get \$" + re.escape(state) + r"\b")
        return {f for f, text in self.text.items() if f not in own and reads.search(text)}


def waiting_imports(program, js):
    """The imports the JavaScript implements with Asyncify: minified name -> function."""
    table = re.search(r"var asmLibraryArg=\{(.*?)\};", js).group(1)
    found = {}
    for key, impl in re.findall(r'"([^"]+)":([\w$]+)', table):
        body = re.search(r"function " + re.escape(impl) + r"\([^)]*\)\{(.{0,200})", js)
        if impl.startswith("__asyncjs__") or (body and "Asyncify.handle" in body.group(1)):
            found[key] = program.imports[key]
    return found


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    if not shutil.which("wasm-dis"):
        print("skipped: no wasm-dis (binaryen, which emscripten brings)")
        return SKIP
    folder = sys.argv[1]
    wasm = os.path.join(folder, "mudlex-core.wasm")
    with open(os.path.join(folder, "mudlex-core.js"), encoding="utf-8") as f:
        js = f.read()
    names = {}
    with open(os.path.join(folder, "mudlex-core.js.symbols"), encoding="utf-8") as f:
        for line in f:
            index, name = line.rstrip("\n").split(":", 1)
            names[int(index)] = name
    wat = subprocess.run(["wasm-dis", wasm], capture_output=True, text=True, check=True).stdout
    program = Program(wat, names)
    if re.search(r"\b(table\.set|table\.grow|call_ref|return_call)", wat):
        raise SystemExit("the program changes its table or calls by reference: the check cannot follow it")

    waits = waiting_imports(program, js)
    wait_names = sorted(program.name[f] for f in waits.values())
    if not {"js_wait_key", "js_store_lock"} <= set(wait_names):
        raise SystemExit(f"the page's waits were not found among the imports: {wait_names}")

    callers = program.callers()
    on_stack = {}  # function -> the function it calls on its way to a wait
    todo = list(waits.values())
    while todo:
        g = todo.pop()
        for f in callers[g]:
            if f not in on_stack:
                on_stack[f] = g
                todo.append(f)
    instrumented = program.instrumented()
    print(f"{len(program.text)} functions, {len(instrumented)} instrumented by ASYNCIFY, "
          f"{len(on_stack)} that can be on the stack at a wait ({', '.join(wait_names)})")
    for must in ("mudlex_play", "mudlex_replay", "web::WebHost::wait_key(std::__2::optional<long long>)",
                 "web::WebStore::lock()"):
        if program.by_name(must) not in on_stack:
            raise SystemExit(f"{must} does not reach a wait: the check has lost its way")

    # Instrumented with no need: only slower and larger (a new function that allocates, or
    # one of the list's names gone with inlining), shown so that it is seen.
    for f in sorted(program.name[f] for f in instrumented if f not in on_stack):
        print("instrumented, never on the stack at a wait: " + f)

    missed = sorted(f for f in on_stack if f not in instrumented)
    for f in missed:
        chain = [program.name[f]]
        g = on_stack[f]
        while g in on_stack and len(chain) < 12:
            chain.append(program.name[g])
            g = on_stack[g]
        chain.append(program.name[g])
        print("NOT INSTRUMENTED: " + "\n    -> ".join(chain))
    if missed:
        print(f"{len(missed)} function(s) can be on the stack at a wait without ASYNCIFY's "
              "instrumentation: take them off -sASYNCIFY_REMOVE in src/web/CMakeLists.txt")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
