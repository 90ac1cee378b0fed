#!/usr/bin/env python3
"""Fails when an include runs against the module table (modules.txt), when two
modules include each other, when the table lets two top folders reach into
each other, and when a member function is defined outside the module of its
class.

Usage: check_layers.py [repository root] [table]

A table line "~ a/ b/" names two modules that still include each other, and
"+ Class a/" a module that still defines members of a class declared in
another; each is reported once it no longer holds, so the lists stay true.
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.c', '.cc')
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
SUPPORT_FOLDERS = ('tests', 'fuzz', 'bench')


def read_table(path):
    """The rows of the table and the pairs of modules allowed to include each other."""
    table = {}
    mutual = set()
    members = set()
    with open(path) as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            if line and line[0] in ('~', '+') and len(line) != 3:
                raise SystemExit(f'{path}: "{" ".join(line)}" names not two things')
            if line and line[0] == '~':
                mutual.add(frozenset(line[1:]))
            elif line and line[0] == '+':
                members.add((line[1], line[2]))
            elif line:
                table[line[0]] = line[1:]
    return table, mutual, members


def module_of(path, table):
    owners = [m for m in table if path.startswith(m)]
    return max(owners, key=len) if owners else None


def is_support(path):
    return any(part in SUPPORT_FOLDERS for part in path.split('/')[:-1])


def allowed(source, target, module, table):
    if target.startswith(module):
        return True
    if is_support(source) and target.startswith('engine/testing/'):
        return True
    # The game's own test support serves the tests and benchmarks of the game,
    # which drive the whole game through its composition root.
    if is_support(source) and target.startswith(('game/testing/', 'game/app/')) and \
            source.startswith(('game/', 'bench/game/')):
        return True
    return any(target == rule or (rule.endswith('/') and target.startswith(rule)) for rule in table[module])


def tests_root(path):
    """The tests/ folder a path lies in (its first one), or None."""
    parts = path.split('/')
    return '/'.join(parts[:parts.index('tests') + 1]) if 'tests' in parts else None


def resolve(source, quoted, target, top_folders):
    """The repository path an include names, or None for one outside the project.

    Quoted includes that do not start with a top folder are looked up beside
    the including file first, as the compiler does; "../" components are
    resolved. Angle-bracket includes name paths from the repository root.
    """
    if quoted and (target.split('/', 1)[0] not in top_folders or target.startswith('.')):
        target = os.path.normpath(os.path.join(os.path.dirname(source), target)).replace(os.sep, '/')
    elif '..' in target.split('/'):
        target = os.path.normpath(target).replace(os.sep, '/')
    if target.startswith('../') or target.split('/', 1)[0] not in top_folders or '/' not in target:
        return None
    return target


def check_file(source, text, table, top_folders, edges=None):
    module = module_of(source, table)
    problems = []
    for quoted_target, angle_target in INCLUDE.findall(text):
        target = resolve(source, bool(quoted_target), quoted_target or angle_target, top_folders)
        if target is None:
            continue
        target_dir = os.path.dirname(target)
        if tests_root(target_dir) is not None and tests_root(target_dir) != tests_root(os.path.dirname(source)):
            problems.append(f'{source}: includes another folder\'s test code "{target}" (use engine/testing/)')
        elif module is None:
            problems.append(f'{source}: lies in no module of the table but includes "{target}"')
        elif not allowed(source, target, module, table):
            problems.append(f'{source}: module {module} may not include "{target}"')
        if edges is not None and module is not None and not is_support(source):
            target_module = module_of(target, table)
            if target_module is not None and target_module != module and \
                    not target_module.startswith(module) and not module.startswith(target_module):
                edges.setdefault((module, target_module), source)
    return problems


# The modules kept in one order without exception.
MUTUAL_CHECKED = ('game/',)


def mutual_includes(edges, mutual):
    """Two game modules whose code includes each other, unless the table names the pair."""
    problems = []
    for (a, b), source in sorted(edges.items()):
        if not (a.startswith(MUTUAL_CHECKED) and b.startswith(MUTUAL_CHECKED)):
            continue
        if a < b and (b, a) in edges and frozenset((a, b)) not in mutual:
            problems.append(f'modules {a} and {b} include each other ({source} and {edges[(b, a)]})')
    for pair in sorted(sorted(p) for p in mutual):
        a, b = pair
        if (a, b) not in edges or (b, a) not in edges:
            problems.append(f'modules {a} and {b} no longer include each other: drop their "~" line')
    return problems


def top_folder(path):
    return path.split('/', 1)[0]


def upward_rows(table):
    """Rows that let a top folder reach into one that stands on it.

    The top folders (platform, engine, audio, flash, game, app, ...) are the
    floors of the house: when a row of one names a folder inside another, no
    row of that other may name the first, or a module lower down would lean
    on one above it (a lower floor served from a folder of a higher one).
    Inside one top folder the rows keep their own order.
    """
    names = {}
    for module, rules in table.items():
        for rule in rules:
            if top_folder(rule) != top_folder(module):
                names.setdefault((top_folder(module), top_folder(rule)), f'{module} names {rule}')
    problems = []
    for (a, b), why in sorted(names.items()):
        if a < b and (b, a) in names:
            problems.append(f'the top folders {a}/ and {b}/ name each other in the table ({why}; '
                            f'{names[(b, a)]}): move what the lower one uses down to its floor')
    return problems


CLASS_DECLARATION = re.compile(r'^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:\w+\s+)*?(\w+)\s*(?:final\s*)?(?::[^;{]*)?(?:\{|$)',
                               re.MULTILINE)
# A definition at the start of a line: a body follows (no ";" on the line)
# or it is defaulted.
MEMBER_DEFINITION = re.compile(r'^(?!\s)(?!return\b)[\w:<>,\*& ]*?\b(\w+)::(~?\w+)\s*\((?:[^;]*|[^;]*=\s*default\s*;\s*)$',
                               re.MULTILINE)


def class_modules(headers, table):
    """The modules whose headers declare a class of each name."""
    owners = {}
    for source, text in headers:
        module = module_of(source, table)
        for name in CLASS_DECLARATION.findall(text):
            owners.setdefault(name, set()).add(module)
    return owners


def misplaced_members(sources, owners, table, allowed_members):
    """Member functions defined in a module other than every module declaring their class."""
    problems = []
    seen = set()
    for source, text in sources:
        module = module_of(source, table)
        if module is None or is_support(source):
            continue
        for match in MEMBER_DEFINITION.finditer(text):
            name, member = match.groups()
            modules = owners.get(name)
            if modules and module not in modules:
                if (name, module) in allowed_members:
                    seen.add((name, module))
                    continue
                line = text.count('\n', 0, match.start()) + 1
                problems.append(f'{source}:{line}: defines {name}::{member} outside the module of its class '
                                f'({", ".join(sorted(modules))})')
    for name, module in sorted(allowed_members - seen):
        problems.append(f'{module} no longer defines members of {name}: drop its "+" line')
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../..'))
    table, mutual, allowed_members = read_table(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), 'modules.txt'))
    top_folders = {m.split('/', 1)[0] for m in table}
    problems = upward_rows(table)
    edges = {}
    headers = []
    sources = []
    for folder in sorted(top_folders):
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = sorted(d for d in dirs if not d.startswith(('.', 'corpus_')))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(base, name)
                    source = os.path.relpath(path, root)
                    with open(path, encoding='utf-8', errors='replace') as f:
                        text = f.read()
                    problems += check_file(source, text, table, top_folders, edges)
                    (headers if name.endswith(('.h', '.hpp')) else sources).append((source, text))
    problems += mutual_includes(edges, mutual)
    problems += misplaced_members(sources, class_modules(headers, table), table, allowed_members)
    for problem in problems:
        print(problem)
    print(f'{len(problems)} problem(s) against the module table')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
