#!/usr/bin/env python3
"""Fails when two units of src/ (a header with its source) depend on each other, directly or
through a ring of others: such units can only be understood, changed and tested together.

    unit_rings_test.py SRC_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def unit_of(path, root):
    return os.path.splitext(os.path.relpath(path, root))[0]


def dependencies(root):
    """Each unit and the units its header or source includes (by quoted include)."""
    deps = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            unit = unit_of(path, root)
            deps.setdefault(unit, set())
            with open(path, encoding="utf-8", errors="replace") as source:
                for line in source:
                    match = INCLUDE.match(line)
                    if not match or not os.path.exists(os.path.join(root, match.group(1))):
                        continue
                    target = os.path.splitext(match.group(1))[0]
                    if target != unit:
                        deps[unit].add(target)
    return deps


def rings(deps):
    """The strongly connected groups of more than one unit (Tarjan's algorithm, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(deps):
        if start in index:
            continue
        work = [(start, iter(sorted(deps.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(deps.get(child, ())))))
                elif child in on_stack:
                    low[unit] = min(low[unit], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[unit])
            if low[unit] == index[unit]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == unit:
                        break
                if len(group) > 1:
                    found.append(sorted(group))
    return found


def main():
    root = sys.argv[1]
    found = rings(dependencies(root))
    for group in found:
        print("units that depend on each other: " + " -> ".join(group), file=sys.stderr)
    if not found:
        print("no two units of %s depend on each other" % root)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
