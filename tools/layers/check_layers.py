#!/usr/bin/env python3
"""Fails when an include runs against the module table (modules.txt).

Usage: check_layers.py [repository root] [table]
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.c', '.cc')
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
SUPPORT_FOLDERS = ('tests', 'fuzz', 'bench')


def read_table(path):
    table = {}
    with open(path) as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            if line:
                table[line[0]] = line[1:]
    return table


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
    # The game's own test support serves the tests and benchmarks of the game.
    if is_support(source) and target.startswith('game/testing/') and source.startswith(('game/', 'bench/game/')):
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


def check_file(source, text, table, top_folders):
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
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../..'))
    table = read_table(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), 'modules.txt'))
    top_folders = {m.split('/', 1)[0] for m in table}
    problems = []
    for folder in sorted(top_folders):
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = sorted(d for d in dirs if not d.startswith(('.', 'corpus_')))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(base, name)
                    source = os.path.relpath(path, root)
                    with open(path, encoding='utf-8', errors='replace') as f:
                        problems += check_file(source, f.read(), table, top_folders)
    for problem in problems:
        print(problem)
    print(f'{len(problems)} include(s) against the module table')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
