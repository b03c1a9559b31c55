#!/usr/bin/env python3
"""Writes the binding classes of one schema from its class table.

Each class wraps one element; each accessor that the table lists for a
member is one inline call into the binding run time (src/schemas/xbind.h).
Accessors the table does not list do not exist, so code that uses one does
not compile.

Usage: xbind_gen.py <table> <header to write>
"""
import os
import re
import sys

SIMPLE = {
    'string': 'xbind::SchemaString',
    'token': 'xbind::SchemaToken',
    'normalized': 'xbind::SchemaNormalizedString',
    'double': 'xbind::SchemaDouble',
    'boolean': 'xbind::SchemaBoolean',
    'date': 'xbind::SchemaDate',
    'time': 'xbind::SchemaTime',
    'datetime': 'xbind::SchemaDateTime',
}
LETTERS = set('HCAGNPVRX')
CONSTRUCTORS = {'default', 'child', 'node', 'root'}
IDENTIFIER = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')
NAME = re.compile(r'^([A-Za-z_][A-Za-z0-9_.-]*:)?[A-Za-z_][A-Za-z0-9_.-]*$')


class TableError(Exception):
    pass


def cxx_string(text):
    if any(c in text for c in '"\\\n') or not text.isascii():
        raise TableError(f'text {text!r} cannot be written as a plain literal')
    return '"' + text + '"'


def read(path):
    table = {'namespace': None, 'document': None, 'enums': [], 'classes': []}
    current = None
    for number, raw in enumerate(open(path, encoding='utf-8'), 1):
        line = raw.split('#', 1)[0].rstrip()
        if not line.strip():
            continue
        words = line.split()
        where = f'{path}:{number}'
        try:
            if raw[0].isspace():
                if current is None:
                    raise TableError('member outside a class')
                if len(words) not in (4, 5) or words[1] not in ('attribute', 'element'):
                    raise TableError('member: <written name> <attribute|element> <type> <letters> [every]')
                name, kind, type_, letters = words[:4]
                every = len(words) == 5
                if every and words[4] != 'every':
                    raise TableError(f'unknown flag {words[4]}')
                if not NAME.match(name) or not set(letters) <= LETTERS or len(set(letters)) != len(letters):
                    raise TableError(f'bad member {name} {letters}')
                current['members'].append(dict(name=name, kind=kind, type=type_, letters=letters, every=every))
                continue
            current = None
            if words[0] == 'namespace' and len(words) == 4:
                table['namespace'] = dict(cxx=words[1], prefix=words[2], uri=words[3])
            elif words[0] == 'document' and len(words) == 4:
                table['document'] = dict(name=words[1], cxx=words[2], prefix=words[3])
            elif words[0] == 'enum' and len(words) >= 3:
                table['enums'].append(dict(name=words[1], values=words[2:]))
            elif words[0] == 'class' and len(words) == 4:
                constructors = words[3].split(',')
                if not set(constructors) <= CONSTRUCTORS:
                    raise TableError(f'unknown constructor in {words[3]}')
                current = dict(name=words[1], written=words[2], constructors=constructors, members=[])
                table['classes'].append(current)
            else:
                raise TableError(f'cannot read {line.strip()!r}')
        except TableError as error:
            raise TableError(f'{where}: {error}') from None
    if table['namespace'] is None:
        raise TableError(f'{path}: no namespace line')
    check(table)
    return table


def check(table):
    names = [c['name'] for c in table['classes']] + [e['name'] for e in table['enums']]
    for name in names:
        if not IDENTIFIER.match(name):
            raise TableError(f'{name} is no C++ name')
        if names.count(name) > 1:
            raise TableError(f'{name} is defined twice')
    classes = {c['name']: c for c in table['classes']}
    enums = {e['name'] for e in table['enums']}
    for cls in table['classes']:
        seen = set()
        for m in cls['members']:
            local = m['name'].split(':')[-1]
            key = (m['kind'], local)
            if key in seen:
                raise TableError(f'{cls["name"]}: {m["name"]} listed twice')
            seen.add(key)
            t = m['type']
            if t in classes:
                if m['kind'] != 'element':
                    raise TableError(f'{cls["name"]}: attribute {m["name"]} of class type')
                if set(m['letters']) & set('VR'):
                    raise TableError(f'{cls["name"]}: {m["name"]} is a class: no V or R')
                need = {'A': 'child', 'G': 'child', 'N': 'node'}
                for letter, form in need.items():
                    if letter in m['letters'] and form not in classes[t]['constructors']:
                        raise TableError(f'{cls["name"]}: {letter} of {m["name"]} needs the {form} constructor of {t}')
            elif t in SIMPLE or t in enums:
                if set(m['letters']) & set('NP'):
                    raise TableError(f'{cls["name"]}: {m["name"]} is simple: no N or P')
            else:
                raise TableError(f'{cls["name"]}: unknown type {t}')
            if m['kind'] == 'attribute' and set(m['letters']) & set('CNPX'):
                raise TableError(f'{cls["name"]}: attribute {m["name"]} takes only H A G V R')
            if m['every'] and 'X' not in m['letters']:
                raise TableError(f'{cls["name"]}: "every" without X')


def upper_first(name):
    return name[:1].upper() + name[1:]


def value_type(t, enums):
    return SIMPLE.get(t) or t


def generate(table):
    ns = table['namespace']
    enums = {e['name'] for e in table['enums']}
    classes = {c['name']: c for c in table['classes']}
    out = []
    w = out.append
    w('// Binding classes generated by tools/xbind/xbind_gen.py from the class')
    w('// table; not to be edited.')
    w('#pragma once')
    w('#include <string>')
    w('#include <string_view>')
    w('')
    w('#include "schemas/xbind.h"')
    w('')
    w(f'namespace {ns["cxx"]} {{')
    w('')
    w('// The namespace of the schema\'s elements.')
    w(f'inline constexpr const char *kNamespace = {cxx_string(ns["uri"])};')
    w(f'inline constexpr const char16_t *kNamespaceW = u{cxx_string(ns["uri"])};')
    w('')
    for e in table['enums']:
        names = ', '.join('u' + cxx_string(v) for v in e['values'])
        n = e['name']
        w(f'class {n} : public xbind::SchemaString {{')
        w(' public:')
        w(f'  {n}() = default;')
        w(f'  {n}(const char16_t *text) : xbind::SchemaString(text) {{ Validate(); }}')
        w(f'  {n}(const std::u16string &text) : xbind::SchemaString(text) {{ Validate(); }}')
        w('  void Validate() const { xbind::ValidateListed(*this, kNames); }')
        w('  bool IsEnumerationValue() const { return xbind::IsListed(Text(), kNames); }')
        w(f'  static constexpr std::u16string_view kNames[] = {{{names}}};')
        w('};')
        w('')
    for c in table['classes']:
        w(f'class {c["name"]};')
    w('')
    for c in table['classes']:
        n = c['name']
        w(f'class {n} : public xbind::Node {{')
        w(' public:')
        if 'default' in c['constructors']:
            w(f'  {n}() = default;')
        if 'child' in c['constructors']:
            w(f'  {n}(const xbind::Node &parent, xmlNodePtr node) : xbind::Node(parent, node) {{}}')
        if 'node' in c['constructors']:
            w(f'  explicit {n}(xmlNodePtr node) : xbind::Node(node) {{}}')
        if 'root' in c['constructors']:
            w(f'  explicit {n}(const xbind::Document &document) : xbind::Node(document) {{}}')
        w(f'  virtual void SetXsiType() {{ SetXsiTypeName({cxx_string(c["written"])}); }}')
        for m in c['members']:
            M = upper_first(m['name'].split(':')[-1])
            T = value_type(m['type'], enums)
            L = m['letters']
            if 'H' in L: w(f'  bool Has{M}() const;')
            if 'C' in L: w(f'  int Get{M}Count() const;')
            if 'A' in L: w(f'  {T} Get{M}At(int index) const;')
            if 'G' in L: w(f'  {T} Get{M}() const;')
            if 'N' in L: w(f'  {T} New{M}() const;')
            if 'P' in L: w(f'  void Add{M}({T} &prepared);')
            if 'V' in L: w(f'  void Add{M}({T} value);')
            if 'R' in L: w(f'  void Replace{M}At({T} value, int index);')
            if 'X' in L:
                w(f'  void Remove{M}At(int index);')
                w(f'  void Remove{M}();')
        w('};')
        w('')
    for c in table['classes']:
        n = c['name']
        for m in c['members']:
            M = upper_first(m['name'].split(':')[-1])
            T = value_type(m['type'], enums)
            L = m['letters']
            element = m['kind'] == 'element'
            space = 'kNamespace' if element else '""'
            local = cxx_string(m['name'].split(':')[-1])
            written = cxx_string(m['name'])
            is_class = m['type'] in classes
            if 'H' in L:
                op = 'HasElement' if element else 'HasAttribute'
                w(f'inline bool {n}::Has{M}() const {{ return {op}({space}, {local}); }}')
            if 'C' in L:
                w(f'inline int {n}::Get{M}Count() const {{ return CountElements({space}, {local}); }}')
            for letter, signature, index in (('A', f'Get{M}At(int index)', 'index'), ('G', f'Get{M}()', '0')):
                if letter not in L:
                    continue
                if is_class:
                    body = f'{T}(*this, ElementAt({space}, {local}, {index}))'
                elif element:
                    body = f'{T}(ElementTextAt({space}, {local}, {index}))'
                else:
                    body = f'{T}(AttributeTextAt({space}, {local}, {index}))'
                w(f'inline {T} {n}::{signature} const {{ return {body}; }}')
            if 'N' in L:
                w(f'inline {T} {n}::New{M}() const {{ return {T}(NewElement({space}, {local})); }}')
            if 'P' in L:
                w(f'inline void {n}::Add{M}({T} &prepared) {{ AppendCopy({space}, {written}, prepared); }}')
            if 'V' in L:
                op = 'AppendElementText' if element else 'SetAttributeText'
                w(f'inline void {n}::Add{M}({T} value) {{ {op}({space}, {written}, value); }}')
            if 'R' in L:
                if element:
                    w(f'inline void {n}::Replace{M}At({T} value, int index) {{ ReplaceElementTextAt({space}, {written}, index, value); }}')
                else:
                    w(f'inline void {n}::Replace{M}At({T} value, int index) {{ ReplaceAttributeTextAt({space}, {local}, index, value); }}')
            if 'X' in L:
                w(f'inline void {n}::Remove{M}At(int index) {{ RemoveElementAt({space}, {local}, index); }}')
                if m['every']:
                    w(f'inline void {n}::Remove{M}() {{ RemoveEveryElement({space}, {local}); }}')
                else:
                    w(f'inline void {n}::Remove{M}() {{ RemoveElementAt({space}, {local}, 0); }}')
    w('')
    w(f'}}  // namespace {ns["cxx"]}')
    doc = table['document']
    if doc is not None:
        w('')
        w(f'namespace {doc["cxx"]} {{')
        w('')
        w('// The document class: a created document declares the schema\'s prefix')
        w('// on its root element.')
        w(f'class {doc["name"]} : public xbind::Doc {{')
        w(' public:')
        w('  void DeclareNamespaces(xbind::Node &root) override {')
        w(f'    DeclareNamespace(root, u{cxx_string(doc["prefix"])}, {ns["cxx"]}::kNamespaceW);')
        w('  }')
        w('};')
        w('')
        w(f'}}  // namespace {doc["cxx"]}')
    return '\n'.join(out) + '\n'


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        text = generate(read(sys.argv[1]))
    except TableError as error:
        sys.exit(f'xbind_gen: {error}')
    try:
        if open(sys.argv[2], encoding='utf-8').read() == text:
            return 0
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)
    with open(sys.argv[2], 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
