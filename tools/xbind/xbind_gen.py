#!/usr/bin/env python3
"""Writes the binding classes of one schema from its class table.

Each class wraps one element; each accessor that the table lists for a
member is one inline call into the binding run time (src/schemas/xbind.h).
Accessors the table does not list do not exist, so code that uses one does
not compile.

A table may import the classes of another schema's table (with the header
that holds them), name further prefixes of attributes and elements, derive
a class from another, and define value classes of its own: number classes
with range facets, token classes with a list of names, and plain text
classes under a name of their own.

Usage: xbind_gen.py <table> <header to write>
"""
import os
import re
import shlex
import sys

SIMPLE = {
    'string': 'xbind::SchemaString',
    'token': 'xbind::SchemaToken',
    'normalized': 'xbind::SchemaNormalizedString',
    'double': 'xbind::SchemaDouble',
    'decimal': 'xbind::SchemaDecimal',
    'boolean': 'xbind::SchemaBoolean',
    'date': 'xbind::SchemaDate',
    'time': 'xbind::SchemaTime',
    'datetime': 'xbind::SchemaDateTime',
}
LETTERS = set('HCAGNPVRX')
CONSTRUCTORS = {'default', 'child', 'node', 'root'}
# Value classes: their bases among the run time's types, their constructors
# and their facets, in the order a class lists them.
SIMPLE_BASES = {'string', 'token', 'double'}
SIMPLE_CONSTRUCTORS = {'double', 'text', 'string', 'copy'}
FACETS = {'maxInclusive': ('GetMaxInclusive', '<'), 'minInclusive': ('GetMinInclusive', '>'),
          'maxExclusive': ('GetMaxExclusive', '<='), 'minExclusive': ('GetMinExclusive', '>=')}
NUMBER = re.compile(r'^-?[0-9]+(\.[0-9]+)?$')
IDENTIFIER = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')
NAME = re.compile(r'^([A-Za-z_][A-Za-z0-9_.-]*:)?[A-Za-z_][A-Za-z0-9_.-]*$')


class TableError(Exception):
    pass


def cxx_string(text):
    if any(c in text for c in '"\\\n') or not text.isascii():
        raise TableError(f'text {text!r} cannot be written as a plain literal')
    return '"' + text + '"'


def split(line):
    try:
        return shlex.split(line, posix=True)
    except ValueError as error:
        raise TableError(str(error)) from None


def read(path, seen=None):
    seen = set() if seen is None else seen
    key = os.path.abspath(path)
    if key in seen:
        raise TableError(f'{path}: imported in a circle')
    seen.add(key)
    table = {'namespace': None, 'document': None, 'enums': [], 'simples': [], 'classes': [],
             'imports': [], 'prefixes': {}, 'path': path}
    current = None
    try:
        lines = open(path, encoding='utf-8').readlines()
    except OSError as error:
        raise TableError(f'{path}: {error.strerror}') from None
    for number, raw in enumerate(lines, 1):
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
                if words[3] == '-':  # a schema without namespace
                    table['namespace']['uri'] = ''
            elif words[0] == 'document' and len(words) >= 4:
                table['document'] = dict(name=words[1], cxx=words[2], prefix=words[3], more=words[4:])
            elif words[0] == 'import' and len(words) == 3:
                other = read(os.path.join(os.path.dirname(path), words[1]), seen)
                table['imports'].append(dict(table=other, header=words[2]))
            elif words[0] == 'prefix' and len(words) == 3:
                table['prefixes'][words[1]] = words[2]
            elif words[0] == 'enum' and len(words) >= 3:
                table['enums'].append(dict(name=words[1], values=words[2:]))
            elif words[0] == 'simple':
                table['simples'].append(read_simple(split(line)[1:]))
            elif words[0] == 'class' and len(words) in (4, 5):
                constructors = words[3].split(',')
                if not set(constructors) <= CONSTRUCTORS:
                    raise TableError(f'unknown constructor in {words[3]}')
                current = dict(name=words[1], written=words[2], constructors=constructors, members=[],
                               base=words[4] if len(words) == 5 else None)
                table['classes'].append(current)
            else:
                raise TableError(f'cannot read {line.strip()!r}')
        except TableError as error:
            raise TableError(f'{where}: {error}') from None
    seen.discard(key)
    if table['namespace'] is None:
        raise TableError(f'{path}: no namespace line')
    check(table)
    return table


def read_simple(words):
    """simple <class> <base> [ctors=a,b] [<facet>=<literal>]... [values <name>...]"""
    if len(words) < 2:
        raise TableError('simple: <class> <base> [ctors=...] [facet=literal]... [values name...]')
    simple = dict(name=words[0], base=words[1], constructors=[], facets=[], values=None)
    rest = words[2:]
    while rest:
        word = rest.pop(0)
        if word == 'values':
            if not rest:
                raise TableError(f'{simple["name"]}: "values" without names')
            simple['values'] = rest
            break
        key, _, value = word.partition('=')
        if key == 'ctors':
            simple['constructors'] = value.split(',')
            if not set(simple['constructors']) <= SIMPLE_CONSTRUCTORS:
                raise TableError(f'{simple["name"]}: unknown constructor in {value}')
        elif key in FACETS:
            if not NUMBER.match(value):
                raise TableError(f'{simple["name"]}: facet {key} needs a decimal literal')
            if any(f[0] == key for f in simple['facets']):
                raise TableError(f'{simple["name"]}: facet {key} listed twice')
            simple['facets'].append((key, value))
        else:
            raise TableError(f'{simple["name"]}: cannot read {word!r}')
    return simple


def known(table):
    """Classes, value classes and prefixes visible in a table: its own and
    those of the tables it imports, the imported ones qualified by their
    innermost namespace."""
    classes, simples, prefixes = {}, {}, dict(table['prefixes'])
    for imported in table['imports']:
        other = imported['table']
        inner = other['namespace']['cxx'].split('::')[-1]
        for c in other['classes']:
            classes[f'{inner}::{c["name"]}'] = c
        for v in other['simples']:
            simples[f'{inner}::{v["name"]}'] = v
        for e in other['enums']:
            simples[f'{inner}::{e["name"]}'] = dict(name=e['name'], base='string', constructors=['text', 'string'],
                                                    facets=[], values=e['values'], enum=True)
        prefixes[other['namespace']['prefix']] = (other['namespace']['uri'], f'{inner}::kNamespace')
    for c in table['classes']:
        classes[c['name']] = c
    for v in table['simples']:
        simples[v['name']] = v
    for e in table['enums']:
        simples[e['name']] = dict(name=e['name'], base='string', constructors=['text', 'string'],
                                  facets=[], values=e['values'], enum=True)
    ns = table['namespace']
    prefixes[ns['prefix']] = (ns['uri'], 'kNamespace')
    return classes, simples, prefixes


def simple_root(simples, name):
    """The run-time base a value class stands on at last."""
    seen = set()
    while name in simples:
        if name in seen:
            raise TableError(f'{name} derives from itself')
        seen.add(name)
        name = simples[name]['base']
    return name


def check(table):
    names = ([c['name'] for c in table['classes']] + [e['name'] for e in table['enums']] +
             [v['name'] for v in table['simples']])
    for name in names:
        if not IDENTIFIER.match(name):
            raise TableError(f'{name} is no C++ name')
        if names.count(name) > 1:
            raise TableError(f'{name} is defined twice')
    for e in table['enums']:
        for v in e['values']:
            cxx_string(v)
    classes, simples, prefixes = known(table)
    for v in table['simples']:
        base = v['base']
        if base not in SIMPLE_BASES and base not in simples:
            raise TableError(f'{v["name"]}: unknown base {base}')
        root = simple_root(simples, v['name'])
        if v['facets'] and root != 'double':
            raise TableError(f'{v["name"]}: range facets need a number')
        if v['values'] is not None:
            if root == 'double':
                raise TableError(f'{v["name"]}: a list of names needs a text')
            for name in v['values']:
                cxx_string(name)
        if 'double' in v['constructors'] and root != 'double':
            raise TableError(f'{v["name"]}: no double constructor for a text')
        if base in simples and 'double' in v['constructors'] and 'double' not in simples[base]['constructors']:
            raise TableError(f'{v["name"]}: its base {base} has no double constructor')
    enums = set(simples)
    for cls in table['classes']:
        if cls['base'] is not None:
            base = classes.get(cls['base'])
            if base is None:
                raise TableError(f'{cls["name"]}: unknown base {cls["base"]}')
            missing = set(cls['constructors']) - set(base['constructors'])
            if missing:
                raise TableError(f'{cls["name"]}: its base {cls["base"]} lacks the {",".join(sorted(missing))} constructor')
        seen = set()
        for m in cls['members']:
            local = m['name'].split(':')[-1]
            key = (m['kind'], local)
            if key in seen:
                raise TableError(f'{cls["name"]}: {m["name"]} listed twice')
            seen.add(key)
            if ':' in m['name'] and m['name'].split(':')[0] not in prefixes:
                raise TableError(f'{cls["name"]}: unknown prefix of {m["name"]}')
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
                if t in simples and set(m['letters']) & set('AG') and not set(simples[t]['constructors']) & {'text', 'string'}:
                    raise TableError(f'{cls["name"]}: A or G of {m["name"]} needs a text constructor of {t}')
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


def member_space(m, prefixes):
    """The C++ expression of a member's namespace URI: an element without
    prefix is in the schema's namespace, an attribute without one in none."""
    if ':' not in m['name']:
        return 'kNamespace' if m['kind'] == 'element' else '""'
    prefix = m['name'].split(':')[0]
    found = prefixes[prefix]
    return found[1] if isinstance(found, tuple) else cxx_string(found)


def write_simple(w, v, simples):
    """A value class: a number constructor goes through its base's, so that
    the base's facets are tested before the class's own; a text is assigned
    as the run-time base takes it (collapsed for a token, parsed for a
    number) and then tested.  Default construction is left to derived
    classes, which assign their value in their own constructors."""
    n, base = v['name'], v['base']
    B = SIMPLE.get(base, base)
    w(f'class {n} : public {B} {{')
    w(' public:')
    validates = bool(v['facets']) or v['values'] is not None
    check = ' Validate();' if validates else ''
    for form in v['constructors']:
        if form == 'double':
            w(f'  {n}(double value) : {B}(value) {{{check} }}')
        elif form == 'text':
            w(f'  {n}(const char16_t *text) {{ AssignText(text);{check} }}')
        elif form == 'string':
            w(f'  {n}(std::u16string text) {{ AssignText(text);{check} }}')
        elif form == 'copy' and simple_root(simples, n) != 'double':
            # Any text value of the run time; a number class has its copy.
            w(f'  {n}(const xbind::SchemaString &other) {{ AssignValue(other); }}')
    for key, literal in v['facets']:
        w(f'  virtual xbind::SchemaDouble {FACETS[key][0]}() const {{ return xbind::SchemaDouble(u{cxx_string(literal)}); }}')
    if v['facets']:
        w('  void Validate() const {')
        w('    if (!HasValue()) return;')
        w('    const double value = AsDouble();')
        for key, _ in v['facets']:
            accessor, fails = FACETS[key]
            w(f'    if ({accessor}().AsDouble() {fails} value) throw xbind::XmlException(std::u16string(xbind::kValidationError));')
        w('  }')
    if v['values'] is not None:
        names = ', '.join('u' + cxx_string(x) for x in v['values'])
        w('  void Validate() const { xbind::ValidateListed(*this, kNames); }')
        w(f'  static constexpr std::u16string_view kNames[] = {{{names}}};')
    w('')
    w(' protected:')
    w(f'  {n}() = default;')
    w('};')
    w('')


def generate(table):
    ns = table['namespace']
    enums = {e['name'] for e in table['enums']}
    classes, simples, prefixes = known(table)
    out = []
    w = out.append
    w('// Binding classes generated by tools/xbind/xbind_gen.py from the class')
    w('// table; not to be edited.')
    w('#pragma once')
    w('#include <string>')
    w('#include <string_view>')
    w('')
    w('#include "schemas/xbind.h"')
    for imported in table['imports']:
        w(f'#include "{imported["header"]}"')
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
    for v in table['simples']:
        write_simple(w, v, simples)
    for c in table['classes']:
        w(f'class {c["name"]};')
    w('')
    for c in table['classes']:
        n = c['name']
        base = c['base'] or 'xbind::Node'
        w(f'class {n} : public {base} {{')
        w(' public:')
        if 'default' in c['constructors']:
            w(f'  {n}() = default;')
        if 'child' in c['constructors']:
            w(f'  {n}(const xbind::Node &parent, xmlNodePtr node) : {base}(parent, node) {{}}')
        if 'node' in c['constructors']:
            w(f'  explicit {n}(xmlNodePtr node) : {base}(node) {{}}')
        if 'root' in c['constructors']:
            w(f'  explicit {n}(const xbind::Document &document) : {base}(document) {{}}')
        if c['base'] is None:
            w(f'  virtual void SetXsiType() {{ SetXsiTypeName({cxx_string(c["written"])}); }}')
        else:
            w(f'  void SetXsiType() override {{ SetXsiTypeName({cxx_string(c["written"])}); }}')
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
            space = member_space(m, prefixes)
            local = cxx_string(m['name'].split(':')[-1])
            written = cxx_string(m['name'])
            is_class = m['type'] in classes
            # A value class of the table is made from the text by its text
            # constructor when it has one.
            made = simples.get(m['type'])
            text = '.c_str()' if made is not None and 'enum' not in made and 'text' in made['constructors'] else ''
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
                    body = f'{T}(ElementTextAt({space}, {local}, {index}){text})'
                else:
                    body = f'{T}(AttributeTextAt({space}, {local}, {index}){text})'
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
        if ns['uri'] == '':
            # A schema without namespace declares none.
            w('  void DeclareNamespaces(xbind::Node &) override {}')
        else:
            w('  void DeclareNamespaces(xbind::Node &root) override {')
            w(f'    DeclareNamespace(root, u{cxx_string(doc["prefix"])}, {ns["cxx"]}::kNamespaceW);')
            for prefix in doc['more']:
                if prefix not in prefixes:
                    raise TableError(f'document: unknown prefix {prefix}')
                found = prefixes[prefix]
                uri = found[0] if isinstance(found, tuple) else found
                w(f'    DeclareNamespace(root, u{cxx_string(prefix)}, u{cxx_string(uri)});')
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
