#!/usr/bin/env python3
"""Accessors that a class table does not list do not exist: a program that
calls one does not compile, while the same program calling the listed
accessors does.

Usage: untabled_accessors.py <c++ compiler> <src folder> <generated src folder>
"""
import os
import subprocess
import sys
import tempfile

HEADER = '#include "schemas/zov/zovmeta.h"\n#include "schemas/iso/gmd.h"\n#include "schemas/fgdc/fgdc.h"\nusing namespace zovmeta::zov;\nnamespace gmd = metadataEntity::gmd;\nnamespace fgdc = fgdc_std_001_1998_ann;\n'
OPENING = 'void f(CProjection_Type &p, CDataExtents_Type &e, CWarp_Type &w, CLineageProcess_Type &l) {\n'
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
        # The generated headers are the bulk of every case: they are parsed
        # once, into a precompiled header that each case then includes.
        header = os.path.join(folder, 'prologue.h')
        with open(header, 'w') as f:
            f.write(HEADER)
        version = subprocess.run([compiler, '--version'], capture_output=True, text=True).stdout
        if 'clang' in version:
            precompiled = header + '.pch'
            use = ['-include-pch', precompiled]
        else:
            precompiled = header + '.gch'
            use = ['-include', header]
        run = subprocess.run([compiler] + flags + ['-x', 'c++-header', header, '-o', precompiled],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print(f'the headers do not compile:\n{run.stderr}')
            return 1
        for number, (statement, refused) in enumerate(CASES):
            path = os.path.join(folder, f'case{number}.cpp')
            with open(path, 'w') as f:
                f.write(OPENING + '  ' + statement + '\n}\n')
            run = subprocess.run([compiler] + flags + use + ['-fsyntax-only', path], capture_output=True, text=True)
            if refused is None and run.returncode != 0:
                failures.append(f'{statement}: does not compile:\n{run.stderr}')
            elif refused is not None and (run.returncode == 0 or refused not in run.stderr):
                failures.append(f'{statement}: compiles, or fails for another reason:\n{run.stderr}')
    for failure in failures:
        print(failure)
    print(f'{len(CASES) - len(failures)} of {len(CASES)} cases as expected')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
