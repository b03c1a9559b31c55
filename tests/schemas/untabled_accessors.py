#!/usr/bin/env python3
"""Accessors that a class table does not list do not exist: a program that
calls one does not compile, while the same program calling the listed
accessors does.

Usage: untabled_accessors.py <c++ compiler> <src folder> <generated src folder>
"""
import os
import re
import subprocess
import sys
import tempfile

HEADER = '#include "schemas/zov/zovmeta.h"\n#include "schemas/iso/gmd.h"\n#include "schemas/fgdc/fgdc.h"\nusing namespace zovmeta::zov;\nnamespace gmd = metadataEntity::gmd;\nnamespace fgdc = fgdc_std_001_1998_ann;\n'
PARAMETERS = '(CProjection_Type &p, CDataExtents_Type &e, CWarp_Type &w, CLineageProcess_Type &l)'
# (statement, the name the compiler must refuse; None: it compiles)
CASES = [
    ('p.AddDatumtrf_description(u"x"); e.GetExtent2d(); e.AddExtent2d(*new CExtent2d_Type); w.NewMatrix(); l.NewParameter();', None),
    ('p.GetDatumtrf_description();', 'GetDatumtrf_description'),
    ('p.HasDatumtrf_description();', 'HasDatumtrf_description'),
    ('e.NewExtent2d();', 'NewExtent2d'),
    ('w.GetMatrixCount();', 'GetMatrixCount'),
    ('p.GetParametersCount();', 'GetParametersCount'),
    ('p.ReplaceNameAt(u"x", 0);', 'ReplaceNameAt'),
    ('l.GetParameter();', 'GetParameter'),
    ('l.GetName();', 'GetName'),
    ('CPoint3d_Type q(static_cast<xmlNodePtr>(nullptr));', 'CPoint3d_Type'),
    # The ISO and FGDC classes: writers only where nothing reads back.
    ('gmd::CRS_Identifier_Type *r = nullptr; r->NewCode(); r->NewVersion(); gmd::CEX_GeographicBoundingBox_Type *b = nullptr;'
     ' b->NewEastBoundLongitude(); fgdc::CboundingType *d = nullptr; d->HasWestbc(); d->ReplaceWestbcAt(1.0, 0);', None),
    ('gmd::CRS_Identifier_Type *r = nullptr; r->GetCode();', 'GetCode'),
    ('gmd::CEX_GeographicBoundingBox_Type *b = nullptr; b->NewWestBoundLongitude();', 'NewWestBoundLongitude'),
    ('gmd::CLI_ProcessStep_PropertyType *s = nullptr; s->AddRole(u"x");', 'AddRole'),
    ('gmd::CMD_Metadata_Type *m = nullptr; m->GetReferenceSystemInfo();', 'GetReferenceSystemInfo'),
    ('fgdc::CboundingType *d = nullptr; d->GetWestbc();', 'GetWestbc'),
    ('fgdc::ClineageType *l = nullptr; l->GetProcstep();', 'GetProcstep'),
    ('fgdc::CtitleType t(1.0);', 'CtitleType'),
]


def main():
    compiler, src, generated = sys.argv[1:4]
    libxml = subprocess.run(['xml2-config', '--cflags'], capture_output=True, text=True, check=True).stdout.split()
    flags = ['-std=c++20', '-I', src, '-I', os.path.join(src, 'class'), '-I', os.path.join(src, 'include'),
             '-I', generated] + libxml
    failures = []
    with tempfile.TemporaryDirectory(dir=os.environ.get('TMPDIR')) as folder:
        # The generated headers are the bulk of the work: one program holds
        # every case, each in a function of its own on a line of its own, and
        # the compiler's errors are told apart by the line they name.
        path = os.path.join(folder, 'cases.cpp')
        lines = HEADER.count('\n')
        with open(path, 'w') as f:
            f.write(HEADER)
            for number, (statement, _) in enumerate(CASES):
                f.write(f'void case{number}{PARAMETERS} {{ {statement} }}\n')
        first = lines + 1  # the line of case 0
        # Every error is wanted: neither compiler may stop after a few.
        version = subprocess.run([compiler, '--version'], capture_output=True, text=True).stdout
        unlimited = '-ferror-limit=0' if 'clang' in version else '-fmax-errors=0'
        run = subprocess.run([compiler] + flags + ['-fsyntax-only', unlimited, path], capture_output=True, text=True)
        errors, elsewhere = {}, []
        for line in run.stderr.splitlines():
            if not re.search(r'(^|: )(fatal )?error: ', line):
                continue
            found = re.match(re.escape(path) + r':(\d+):\d+: (?:fatal )?error: (.*)', line)
            if found:
                errors.setdefault(int(found.group(1)) - first, []).append(found.group(2))
            else:
                elsewhere.append(line)
        for number, (statement, refused) in enumerate(CASES):
            mine = errors.pop(number, [])
            if refused is None and mine:
                failures.append(f'{statement}: does not compile:\n' + '\n'.join(mine))
            elif refused is not None and not any(refused in error for error in mine):
                failures.append(f'{statement}: compiles, or fails for another reason:\n' + '\n'.join(mine))
        if errors or elsewhere or (run.returncode != 0 and all(refused is None for _, refused in CASES)):
            failures.append(f'errors outside the cases:\n{run.stderr}')
    for failure in failures:
        print(failure)
    print(f'{len(CASES) - len(failures)} of {len(CASES)} cases as expected')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
