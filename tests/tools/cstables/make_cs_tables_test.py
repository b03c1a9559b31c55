#!/usr/bin/env python3
"""The coordinate-system tables written from proj.db: two runs give the same
bytes; every key is unique as the readers search (ASCII case ignored), fits
the coordinate-system object's 64-byte text fields and cannot be taken for a
code; unit names fit what the projection reader keeps; and every name a row
refers to is a key of the table it names."""
import csv
import glob
import os
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
GENERATOR = os.path.join(ROOT, 'tools', 'cstables', 'make_cs_tables.py')
DATABASE = os.environ.get('ZOV_PROJ_DB', '/usr/share/proj/proj.db')
TABLES = ['Datum_Alias', 'datum', 'datumtrf', 'ellipsoid', 'ellipsoid_alias', 'esri_cs', 'ipj_pcs', 'ldatum',
          'mapproj', 'transform', 'units']


# The installed grids: proj-data's NTv2 files and its EGM96 geoid.
GRIDS = sorted(glob.glob('/usr/share/proj/*.gsb')) + ['/usr/share/proj/egm96_15.gtx']


def generate(folder, grids=()):
    subprocess.run([sys.executable, GENERATOR, DATABASE, folder, folder] + list(grids), check=True)


def run(folder, grids):
    """The generator's exit code and error text on the grid files given."""
    done = subprocess.run([sys.executable, GENERATOR, DATABASE, folder, folder] + list(grids),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return done.returncode, done.stderr


def snapshot(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), 'rb') as f:
            out[name] = f.read()
    return out


def read(folder, table):
    with open(os.path.join(folder, table + '.csv'), encoding='utf-8', newline='') as f:
        return list(csv.reader(f))


class Tables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.first = os.path.join(cls.scratch.name, 'first')
        cls.second = os.path.join(cls.scratch.name, 'second')
        generate(cls.first, GRIDS)
        generate(cls.second, GRIDS)
        cls.tables = {t: read(cls.first, t) for t in TABLES}
        cls.without_grids = os.path.join(cls.scratch.name, 'without_grids')
        generate(cls.without_grids)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def keys(self, table):
        return {row[0].lower() for row in self.tables[table][1:]}

    def column(self, table, name):
        header = self.tables[table][0]
        index = header.index(name)
        return [row[index] for row in self.tables[table][1:]]

    def test_two_runs_give_the_same_bytes(self):
        for table in TABLES:
            with open(os.path.join(self.first, table + '.csv'), 'rb') as a, \
                    open(os.path.join(self.second, table + '.csv'), 'rb') as b:
                self.assertEqual(a.read(), b.read(), table)

    def test_keys_are_unique_short_names(self):
        for table in TABLES:
            rows = self.tables[table][1:]
            self.assertGreater(len(rows), 10, table)
            keys = [row[0] for row in rows]
            self.assertEqual(len({k.lower() for k in keys}), len(keys), table)
            for key in keys:
                self.assertTrue(key and len(key.encode('utf-8')) < 64, (table, key))
                self.assertFalse(key.strip().lstrip('+-').isdigit(), (table, key))
            for row in rows:
                self.assertEqual(len(row), len(self.tables[table][0]), (table, row))

    def test_codes_are_unique(self):
        for table in ['datum', 'datumtrf', 'esri_cs', 'ipj_pcs', 'transform']:
            codes = [c for c in self.column(table, 'CODE') if c]
            self.assertEqual(len(set(codes)), len(codes), table)

    def test_references_resolve(self):
        references = [
            ('datum', 'Ellipsoid', 'ellipsoid'),
            ('datum', 'Datum_trf', 'datumtrf'),
            ('Datum_Alias', 'Datum', 'datum'),
            ('Datum_Alias', 'Datum_trf', 'datumtrf'),
            ('datumtrf', 'datum', 'datum'),
            ('ldatum', 'Datum_trf', 'datumtrf'),
            ('ipj_pcs', 'Transform', 'transform'),
            ('ipj_pcs', 'Datum', 'datum'),
            ('ellipsoid_alias', 'Ellipsoid', 'ellipsoid'),
            ('transform', 'Unit_length', 'units'),
        ]
        for table, field, target in references:
            keys = self.keys(target)
            for value in self.column(table, field):
                if value:
                    self.assertIn(value.lower(), keys, (table, field, value))

    def test_datum_transform_names_bracket_only_qualifiers(self):
        # A bracket in a transform's name is read as its qualifier: the KKJ
        # plane transform, or a datum-shift grid written beside the tables.
        # The registry's bracketed names still find their rows as local
        # names.
        names = (self.column('datumtrf', 'Datum_trf') + self.column('datum', 'Datum_trf') +
                 self.column('Datum_Alias', 'Datum_trf') + self.column('ldatum', 'Datum_trf'))
        grids = {os.path.splitext(n)[0] for n in os.listdir(self.first) if n.endswith('.ll2')}
        for name in names:
            if '[' in name or ']' in name:
                self.assertEqual(name.count('['), 1, name)
                self.assertTrue(name.endswith(']'), name)
                qualifier = name[name.index('[') + 1:-1]
                self.assertTrue(qualifier == 'KKJ' or qualifier in grids, name)
        local = dict(zip(self.column('ldatum', 'ldatum'), self.column('ldatum', 'Datum_trf')))
        self.assertEqual(local['S-JTSK [JTSK03] to WGS 84 (1)'], 'S-JTSK (JTSK03) to WGS 84 (1)')
        self.assertEqual(local['S-JTSK (JTSK03) to WGS 84'], 'S-JTSK (JTSK03) to WGS 84 (1)')

    def test_unit_names_fit_a_projection_row(self):
        # The projection reader keeps 31 bytes of a unit name.
        for name in self.column('units', 'Unit_length') + self.column('transform', 'Unit_length'):
            self.assertLess(len(name.encode('utf-8')), 32, name)

    def test_a_datum_transform_belongs_to_its_datum(self):
        datums = dict(zip(self.column('datumtrf', 'Datum_trf'), self.column('datumtrf', 'datum')))
        for datum, transform in zip(self.column('datum', 'Datum'), self.column('datum', 'Datum_trf')):
            if transform:
                self.assertEqual(datums[transform], datum)

    def test_esri_strings_are_keyed_by_their_own_names(self):
        # Each string names itself as its key, fits a table line and names
        # a projection the reader knows; the UTM zones are all there.
        import importlib.util
        found = importlib.util.spec_from_file_location('make_cs_tables', GENERATOR)
        generator = importlib.util.module_from_spec(found)
        found.loader.exec_module(generator)
        rows = self.tables['esri_cs'][1:]
        for key, text, code in rows:
            self.assertTrue(text.startswith('PROJCS["' + key + '",') or text.startswith('GEOGCS["' + key + '",'), key)
            self.assertLess(len(text.encode('utf-8')), 4000, key)
            if text.startswith('PROJCS'):
                projection = text.split('PROJECTION["', 1)[1].split('"', 1)[0]
                self.assertIn(projection.lower(), generator.ESRI_PROJECTIONS, key)
        keys = self.keys('esri_cs')
        for zone in range(1, 61):
            self.assertIn('wgs_1984_utm_zone_%dn' % zone, keys)
            self.assertIn('wgs_1984_utm_zone_%ds' % zone, keys)
        self.assertIn('gcs_wgs_1984', keys)
        # Systems of methods the reader has no form for are left out.
        self.assertNotIn('wgs_1984_web_mercator_auxiliary_sphere', keys)

    def test_projection_file_datum_names(self):
        # mapproj.csv: a "D" type names a datum transform, any other a
        # datum, and the code is that row's code.
        codes = {'datum': dict(zip(self.column('datum', 'Datum'), self.column('datum', 'CODE'))),
                 'datumtrf': dict(zip(self.column('datumtrf', 'Datum_trf'), self.column('datumtrf', 'CODE')))}
        for name, kind, posc, code in self.tables['mapproj'][1:]:
            target = 'datumtrf' if kind[:1] in ('D', 'd') else 'datum'
            self.assertEqual(codes[target].get(posc), code, name)
        # mapproj.dtm (written beside the tables when no "etc" folder is
        # given): the same bytes twice, lines that the reader's 256-byte
        # lines and 16 fields hold, names without blanks that mapproj.csv
        # does not shadow, plain numbers.
        texts = []
        for folder in (self.first, self.second):
            with open(os.path.join(folder, 'mapproj.dtm'), 'rb') as f:
                texts.append(f.read())
        self.assertEqual(texts[0], texts[1])
        keys = self.keys('mapproj')
        names = set()
        for line in texts[0].decode('ascii').splitlines():
            self.assertLess(len(line), 256, line)
            data = line.split('/', 1)[0]
            fields = [f for f in data.replace(',', ' ').split() if f]
            if not fields:
                continue
            self.assertIn(len(fields), (3, 6), line)
            self.assertNotIn(fields[0].lower(), keys | names, line)
            names.add(fields[0].lower())
            for value in fields[1:]:
                self.assertNotIn('e', value.lower(), line)
                float(value)
            self.assertTrue(0 < float(fields[2]) < 1, line)
        self.assertGreater(len(names), 3)

    def test_every_installed_grid_is_written_and_named(self):
        # Each NTv2 file becomes a ".ll2" grid that datum transforms of the
        # registry name (the Swiss grid that no registry transform names,
        # CHENYX06, through the datums its header names); grid transforms
        # hold no parameters; the datums keep their usual transforms.
        trf = {row[0]: row for row in self.tables['datumtrf'][1:]}
        for path in GRIDS[:-1]:
            base = os.path.splitext(os.path.basename(path))[0]
            self.assertTrue(os.path.isfile(os.path.join(self.first, base + '.ll2')), base)
            rows = [row for name, row in trf.items() if name.endswith(' [%s]' % base)]
            if base != 'CHENYX06':
                self.assertTrue(rows, base)
            for row in rows:
                self.assertEqual(row[1:8], ['0'] * 7, row)
                self.assertEqual(row[10], '', row)
        # Without a code: read by its code, a transform would keep the code
        # as its name and lose the grid.
        self.assertEqual(trf['DHDN to WGS 84 (4) [BETA2007]'][8:], ['DHDN', 'Germany - onshore', ''])
        # The NTF grid runs from NTF: transforms the registry writes towards
        # NTF belong to NTF.
        self.assertEqual(trf['WGS 84 to NTF (3) [ntf_r93]'][8], 'NTF')
        usual = dict(zip(self.column('datum', 'Datum'), self.column('datum', 'Datum_trf')))
        for datum in ('DHDN', 'NTF', 'CH1903', 'NZGD49'):
            self.assertNotIn('[', usual[datum], datum)
        local = dict(zip(self.column('ldatum', 'ldatum'), self.column('ldatum', 'Datum_trf')))
        self.assertEqual(local['DHDN to WGS 84 (4)'], 'DHDN to WGS 84 (4) [BETA2007]')

    def test_datum_with_a_geoid(self):
        datums = {row[0]: row for row in self.tables['datum'][1:]}
        wgs = datums['WGS 84']
        self.assertEqual(datums['WGS 84 + EGM96 height'],
                         ['WGS 84 + EGM96 height', wgs[1], wgs[2], wgs[3], '9707', '', '', 'egm96_15.gtx'])
        with open(GRIDS[-1], 'rb') as a, open(os.path.join(self.first, 'egm96_15.gtx'), 'rb') as b:
            self.assertEqual(a.read(), b.read())
        # Without the geoid file the datum is not there.
        self.assertNotIn('WGS 84 + EGM96 height', [row[0] for row in read(self.without_grids, 'datum')[1:]])

    def test_damaged_grid_files_stop_the_run(self):
        # Each damaged file ends the run with status 1 and a message naming
        # the file and the fault; the tables and grids of the folder stay as
        # the last good run wrote them, and no partial file is left.
        with open(GRIDS[0], 'rb') as f:
            ntv2 = f.read()
        with open(GRIDS[-1], 'rb') as f:
            gtx = f.read()
        sub = 22 * 16  # the nodes follow the overview and the sub-grid header

        def put(data, record, fmt, value):
            at = record * 16 + 8
            return data[:at] + struct.pack(fmt, value).ljust(8, b'\0') + data[at + 8:]

        cases = [
            ('short_header.gsb', ntv2[:200], 'shorter than the two headers'),
            ('not_ntv2.gsb', b'X' + ntv2[1:], 'not an NTv2 file'),
            ('counts_beyond.gsb', put(ntv2, 21, '<i', 10 ** 8), 'GS_COUNT'),
            ('nodes_cut.gsb', ntv2[:sub + 16 * 100], 'the file has'),
            ('negative_step.gsb', put(ntv2, 20, '<d', -600.0), 'step -600.0 is not above 0'),
            ('zero_step.gsb', put(ntv2, 19, '<d', 0.0), 'step 0.0 is not above 0'),
            ('nan_step.gsb', put(ntv2, 19, '<d', float('nan')), 'not a finite number'),
            ('uneven_extent.gsb', put(ntv2, 16, '<d', 199080.5), 'not a whole number of steps'),
            ('two_subgrids.gsb', put(ntv2, 2, '<i', 2), 'NUM_FILE is 2'),
            ('bad_overview.gsb', put(ntv2, 0, '<i', 12), 'NUM_OREC'),
            ('nan_node.gsb', ntv2[:sub] + struct.pack('<f', float('nan')) + ntv2[sub + 4:], 'not a finite number'),
            ('short.gtx', gtx[:30], 'shorter than the 40-byte header'),
            ('cut.gtx', gtx[:-4], 'the file has'),
            ('negative_step.gtx', gtx[:16] + struct.pack('>d', -0.25) + gtx[24:], 'not above 0'),
            ('rows_beyond.gtx', gtx[:32] + struct.pack('>i', 2 ** 30) + gtx[36:], 'the file has'),
        ]
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, 'out')
            generate(out, GRIDS)
            before = snapshot(out)
            for name, data, reason in cases:
                with self.subTest(name):
                    path = os.path.join(scratch, name)
                    with open(path, 'wb') as f:
                        f.write(data)
                    code, text = run(out, [GRIDS[0], path])
                    self.assertEqual(code, 1, text)
                    self.assertIn('damaged grid file ' + path + ': ', text)
                    self.assertIn(reason, text)
                    self.assertEqual(snapshot(out), before)

    def test_numbers_read_as_plain_decimals(self):
        numeric = {'units': ['Factor'], 'ellipsoid': ['Major_axis', 'Eccentricity'], 'datum': ['Prime_meridian'],
                   'datumtrf': ['dX', 'dY', 'dZ', 'Rx', 'Ry', 'Rz', 'scale'],
                   'transform': ['P%d' % i for i in range(1, 9)]}
        for table, fields in numeric.items():
            for field in fields:
                for value in self.column(table, field):
                    if value:
                        self.assertNotIn('e', value.lower(), (table, field))
                        float(value)


if __name__ == '__main__':
    unittest.main()
