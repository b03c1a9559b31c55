#!/usr/bin/env python3
"""The binding generator refuses class tables it cannot turn into sound
classes, naming the line, and writes the same header twice without
touching it the second time."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, '..', '..', '..', 'tools', 'xbind', 'xbind_gen.py')
HEAD = 'namespace t t http://t.example/ns\n'
GOOD = (HEAD + 'prefix xlink http://www.w3.org/1999/xlink\n'
        'simple CS token ctors=text,string values "a b" c\n'
        'simple CN double ctors=double maxExclusive=1.5\n'
        'class CA_Type t:A_Type default,child,node\n  t:b element CA_Type HCAGNPX every\n  c attribute double HAGVR\n'
        'class CD_Type t:D_Type default,child CA_Type\n  xlink:l attribute string V\n  t:s element CS G\n  t:n element CN V\n')
# (table, text the refusal must hold)
BAD = [
    ('class CA_Type t:A_Type default\n', 'no namespace line'),
    (HEAD + '  x attribute double H\n', 'member outside a class'),
    (HEAD + 'class CA_Type t:A_Type default\n  x attribute double HQ\n', 'bad member'),
    (HEAD + 'class CA_Type t:A_Type default\n  x attribute double HH\n', 'bad member'),
    (HEAD + 'class CA_Type t:A_Type default\n  x attribute CB_Type H\n', 'unknown type CB_Type'),
    (HEAD + 'class CA_Type t:A_Type default\n  x attribute double HC\n', 'takes only'),
    (HEAD + 'class CA_Type t:A_Type default\n  t:x element CA_Type G\n', 'needs the child constructor'),
    (HEAD + 'class CA_Type t:A_Type default,child\n  t:x element CA_Type N\n', 'needs the node constructor'),
    (HEAD + 'class CA_Type t:A_Type default,child\n  t:x element CA_Type V\n', 'no V or R'),
    (HEAD + 'class CA_Type t:A_Type default\n  t:x element string P\n', 'no N or P'),
    (HEAD + 'class CA_Type t:A_Type default\n  t:x element string H every\n', '"every" without X'),
    (HEAD + 'class CA_Type t:A_Type default\n  x attribute string H\n  x attribute double V\n', 'listed twice'),
    (HEAD + 'class CA_Type t:A_Type default\nclass CA_Type t:B_Type default\n', 'defined twice'),
    (HEAD + 'class CA_Type t:A_Type default,copy\n', 'unknown constructor'),
    (HEAD + 'enum CE_Enumeration a"b\n', 'plain literal'),
    (HEAD + 'class CA_Type t:A_Type default CB_Type\n', 'unknown base CB_Type'),
    (HEAD + 'class CB_Type t:B_Type default\nclass CA_Type t:A_Type default,child CB_Type\n', 'lacks the child constructor'),
    (HEAD + 'class CA_Type t:A_Type default\n  q:x attribute string V\n', 'unknown prefix'),
    (HEAD + 'simple CS string ctors=text maxInclusive=1\n', 'range facets need a number'),
    (HEAD + 'simple CS double ctors=double values a b\n', 'needs a text'),
    (HEAD + 'simple CS string ctors=double\n', 'no double constructor'),
    (HEAD + 'simple CS double ctors=double minExclusive=zero\n', 'decimal literal'),
    (HEAD + 'simple CS float ctors=double\n', 'unknown base float'),
    (HEAD + 'simple CS double ctors=double\nclass CA_Type t:A_Type default\n  t:x element CS G\n', 'needs a text constructor'),
    (HEAD + 'import table.classes table.h\n', 'imported in a circle'),
]


def run(folder, table):
    path = os.path.join(folder, 'table.classes')
    with open(path, 'w') as f:
        f.write(table)
    out = os.path.join(folder, 'out', 'gen.h')
    result = subprocess.run([sys.executable, GENERATOR, path, out], capture_output=True, text=True)
    return result, out


def main():
    failures = []
    with tempfile.TemporaryDirectory(dir=os.environ.get('TMPDIR')) as folder:
        for table, expected in BAD:
            result, _ = run(folder, table)
            if result.returncode == 0 or expected not in result.stderr:
                failures.append(f'{table!r}: expected a refusal with {expected!r}, got {result.stderr!r}')
        result, out = run(folder, GOOD)
        if result.returncode != 0:
            failures.append(f'good table refused: {result.stderr}')
        else:
            text = open(out).read()
            for needed in ('inline void CA_Type::RemoveB() { RemoveEveryElement(kNamespace, "b"); }',
                           'void SetXsiType() override { SetXsiTypeName("t:D_Type"); }',
                           'inline void CD_Type::AddL(xbind::SchemaString value) '
                           '{ SetAttributeText("http://www.w3.org/1999/xlink", "xlink:l", value); }',
                           'if (GetMaxExclusive().AsDouble() <= value) throw',
                           'inline CS CD_Type::GetS() const { return CS(ElementTextAt(kNamespace, "s", 0).c_str()); }',
                           'inline void CA_Type::ReplaceCAt(xbind::SchemaDouble value, int index) '
                           '{ ReplaceAttributeTextAt("", "c", index, value); }',
                           'explicit CA_Type(xmlNodePtr node)'):
                if needed not in text:
                    failures.append(f'generated header lacks {needed!r}')
            before = os.stat(out).st_mtime_ns
            run(folder, GOOD)
            if os.stat(out).st_mtime_ns != before:
                failures.append('an unchanged header was written again')
    for failure in failures:
        print(failure)
    print(f'{len(BAD) + 1 - len(failures)} of {len(BAD) + 1} checks as expected')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
