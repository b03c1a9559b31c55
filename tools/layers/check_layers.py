#!/usr/bin/env python3
"""Checks the layering of the build.

Reads the library table (layers.txt), every #include "..." of the
production code (src/, setup/, tools/) and the source lists of
cmake/Libraries.cmake, and fails, naming the file, when

  - a file includes a header of a library listed after its own (an include
    that runs upwards),
  - a production file includes a header of tests/ or bench/,
  - an include names no file of the tree,
  - a production source file is in no library's source list, in two, or in
    another library's list than the table gives it.

Usage: check_layers.py [--root DIR] [--counts]
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = ('.cpp', '.cc', '.c')
HEADER_SUFFIXES = ('.h', '.hpp')
# Folders searched for a quoted include, after the including file's own.
SEARCH = ['src/include', 'src/class', 'src', 'src/zovutil', 'setup', 'tests', 'bench']
PRODUCTION = ['src', 'setup', 'tools']
NOT_PRODUCTION = ['tests', 'bench']


def read_table(path):
    libraries, paths = [], {}
    current = None
    for raw in open(path, encoding='utf-8'):
        line = raw.split('#', 1)[0].rstrip()
        if not line.strip():
            continue
        if not raw[0].isspace():
            name, _, rest = line.partition(':')
            current = name.strip()
            libraries.append(current)
            line = rest
        if current is None:
            sys.exit(f'{path}: paths before the first library')
        for item in line.split():
            if item in paths:
                sys.exit(f'{path}: {item} is listed twice')
            paths[item] = current
    return libraries, paths


def library_of(rel, paths):
    best = None
    for prefix, library in paths.items():
        if rel == prefix or rel.startswith(prefix + '/'):
            if best is None or len(prefix) > len(best[0]):
                best = (prefix, library)
    return best[1] if best else None


def walk(root, top):
    base = os.path.join(root, top)
    for folder, dirs, files in os.walk(base):
        dirs[:] = sorted(d for d in dirs if not d.startswith('.'))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, rel, header):
    for folder in [os.path.dirname(rel)] + SEARCH:
        candidate = os.path.normpath(os.path.join(folder, header))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def read_source_lists(root):
    """The sources of every zov_library(<target> LAYER <layer> ...) call of
    cmake/Libraries.cmake, by layer, and of the programs' add_executable
    calls in setup/ (under the layer None: the table decides theirs)."""
    lists = {}
    text = open(os.path.join(root, 'cmake', 'Libraries.cmake'), encoding='utf-8').read()
    for match in re.finditer(r'zov_library\(\s*(\w+)\s+LAYER\s+(\w+)(.*?)\)', text, re.S):
        target, layer, body = match.groups()
        sources = [item for item in body.split() if item.endswith(SOURCE_SUFFIXES)]
        lists.setdefault(layer, []).extend(s.replace('${CMAKE_SOURCE_DIR}/', '') for s in sources)
    programs = os.path.join(root, 'setup', 'CMakeLists.txt')
    if os.path.isfile(programs):
        text = open(programs, encoding='utf-8').read()
        for match in re.finditer(r'add_executable\(\s*(\w+)(.*?)\)', text, re.S):
            sources = [item for item in match.group(2).split() if item.endswith(SOURCE_SUFFIXES)]
            lists.setdefault(None, []).extend('setup/' + s for s in sources)
    return lists


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument('--root', default=os.path.normpath(os.path.join(here, '..', '..')))
    parser.add_argument('--counts', action='store_true', help='print the counts of upward includes and circles')
    args = parser.parse_args()
    root = args.root
    libraries, paths = read_table(os.path.join(root, 'tools', 'layers', 'layers.txt'))
    rank = {name: i for i, name in enumerate(libraries)}
    faults = []
    arrows = set()
    upward = 0
    production_sources = {}
    for top in PRODUCTION:
        for rel in walk(root, top):
            own = library_of(rel, paths)
            if own is None:
                faults.append(f'{rel}: in no library of tools/layers/layers.txt')
                continue
            if rel.endswith(SOURCE_SUFFIXES) and not rel.startswith('tools/'):
                production_sources[rel] = own
            text = open(os.path.join(root, rel), encoding='utf-8', errors='replace').read()
            for header in INCLUDE.findall(text):
                target = resolve(root, rel, header)
                if target is None:
                    faults.append(f'{rel}: includes "{header}", which is no file of the tree')
                    continue
                if target.split('/')[0] in NOT_PRODUCTION:
                    faults.append(f'{rel}: includes "{header}", a header of {target.split("/")[0]}/')
                    continue
                theirs = library_of(target, paths)
                if theirs is None or theirs == own:
                    continue
                arrows.add((own, theirs))
                if rank[theirs] > rank[own]:
                    upward += 1
                    faults.append(f'{rel}: includes "{header}" of library {theirs}, above its own library {own}')
    if os.path.isfile(os.path.join(root, 'cmake', 'Libraries.cmake')):
        listed = {}
        for layer, sources in read_source_lists(root).items():
            for source in sources:
                if source in listed:
                    faults.append(f'{source}: in the source lists of {listed[source]} and {layer}')
                listed[source] = layer
        for source, layer in sorted(production_sources.items()):
            if source not in listed:
                faults.append(f'{source}: in no source list of cmake/Libraries.cmake (library {layer})')
            elif listed[source] is not None and listed[source] != layer:
                faults.append(f'{source}: built in library {listed[source]}, but the table gives {layer}')
        for source in sorted(set(listed) - set(production_sources)):
            faults.append(f'cmake/Libraries.cmake: lists {source}, which is no source file of the tree')
    if args.counts:
        circles = sum(1 for a, b in arrows if (b, a) in arrows and a < b)
        print(f'{len(arrows)} arrows between libraries, {upward} upward includes, {circles} circles')
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
