#!/usr/bin/env python3
"""Holds the core's #include lines to the graph of src/core.cmake.

A file of src/NAME/ may include files of NAME itself and of the libraries
that NAME links, directly or through them; nothing of the front ends, the
host helpers or the tools. Run with the repository's root (default: this
script's parent), or with --self-test to see it refuse a bad tree.
"""
import pathlib
import re
import sys
import tempfile

CALL = re.compile(r'^folio_core_library\((\w+)(.*)\)\s*$')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')


def read_graph(core_cmake):
    """{library: set of libraries it links directly}."""
    graph = {}
    for line in core_cmake.read_text().splitlines():
        m = CALL.match(line.strip())
        if not m:
            continue
        words = m.group(2).split()
        links, key = [], None
        for w in words:
            if w in ('LINKS', 'SOURCES'):
                key = w
            elif key == 'LINKS':
                links.append(w)
        graph[m.group(1)] = set(links)
    return graph


def reachable(graph, name):
    seen, todo = set(), [name]
    while todo:
        for dep in graph.get(todo.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def check(root):
    """The faults found, one line each."""
    src = root / 'src'
    graph = read_graph(src / 'core.cmake')
    faults = []
    if not graph:
        return [f'{src / "core.cmake"}: no folio_core_library calls']
    for name in sorted(graph):
        allowed = reachable(graph, name) | {name}
        for path in sorted((src / name).glob('*')):
            if path.suffix not in ('.h', '.cpp'):
                continue
            for number, line in enumerate(path.read_text().splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(1) not in allowed:
                    faults.append(f'{path.relative_to(root)}:{number}: {name} includes {m.group(1)}, '
                                  f'which it does not link (it links {", ".join(sorted(allowed - {name})) or "nothing"})')
    return faults


def self_test():
    """A tree whose search includes the viewer, and one that does not."""
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        (root / 'src' / 'search').mkdir(parents=True)
        (root / 'src' / 'display').mkdir()
        (root / 'src' / 'core.cmake').write_text(
            'folio_core_library(display SOURCES display/a.cpp)\n'
            'folio_core_library(search LINKS display SOURCES search/b.cpp)\n'
            'folio_core_library(viewer LINKS search SOURCES viewer/c.cpp)\n')
        (root / 'src' / 'display' / 'a.h').write_text('#include "display/a.h"\n')
        good = '#include <cstdint>\n#include "display/a.h"\n#include "search/b.h"\n'
        (root / 'src' / 'search' / 'b.cpp').write_text(good)
        if check(root):
            return ['self-test: a tree that keeps to its graph was refused: ' + '; '.join(check(root))]
        for bad in ('viewer', 'term'):
            (root / 'src' / 'search' / 'b.cpp').write_text(good + f'#include "{bad}/x.h"\n')
            faults = check(root)
            if len(faults) != 1 or 'src/search/b.cpp:4: search includes ' + bad not in faults[0]:
                return [f'self-test: search including {bad} gave {faults}']
    return []


def main():
    if sys.argv[1:] == ['--self-test']:
        faults = self_test()
    else:
        root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
        faults = check(root)
    for f in faults:
        print(f, file=sys.stderr)
    if not faults:
        print('core includes keep to the graph of src/core.cmake')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
