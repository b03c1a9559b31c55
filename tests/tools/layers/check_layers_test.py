#!/usr/bin/env python3
"""The layer check on a copy of the tree: clean, then with one planted fault
per case; each fault fails the check and names the file."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
CHECK = os.path.join(ROOT, 'tools', 'layers', 'check_layers.py')


def run(root):
    result = subprocess.run([sys.executable, CHECK, '--root', root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


class LayerCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.tree = os.path.join(cls.folder, 'tree')
        os.mkdir(cls.tree)
        for part in ['src', 'setup', 'tools', 'cmake', 'tests']:
            shutil.copytree(os.path.join(ROOT, part), os.path.join(cls.tree, part),
                            ignore=shutil.ignore_patterns('fixtures', 'corpus', '*.py', '*.sh'))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_the_tree_passes(self):
        status, output = run(self.tree)
        self.assertEqual(status, 0, output)

    def test_each_planted_fault_fails_naming_its_file(self):
        # (file, text appended, what the report must say)
        cases = [
            ('src/class/sys/sys_clock.cpp', '#include "meta/meta.h"\n', 'above its own library foundation'),
            ('src/class/bf/bf_open.cpp', '#include "http/http.h"\n', 'above its own library storage'),
            ('src/port/port_env.cpp', '#include "ap/ap.h"\n', 'above its own library port'),
            ('src/class/meta/meta_cache.cpp', '#include "class/ap/ap_fixture.h"\n', 'a header of tests/'),
            ('src/class/gs/gs_trim.cpp', '#include "gs/no_such_header.h"\n', 'no file of the tree'),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                target = os.path.join(self.tree, path)
                with open(target) as f:
                    original = f.read()
                try:
                    with open(target, 'a') as f:
                        f.write(text)
                    status, output = run(self.tree)
                    self.assertEqual(status, 1, output)
                    self.assertIn(path, output)
                    self.assertIn(expected, output)
                finally:
                    with open(target, 'w') as f:
                        f.write(original)

    def test_a_source_outside_the_lists_fails(self):
        planted = os.path.join(self.tree, 'src', 'class', 'gs', 'gs_planted.cpp')
        with open(planted, 'w') as f:
            f.write('#include "gs/gs.h"\n')
        try:
            status, output = run(self.tree)
            self.assertEqual(status, 1, output)
            self.assertIn('src/class/gs/gs_planted.cpp: in no source list', output)
        finally:
            os.remove(planted)


if __name__ == '__main__':
    unittest.main()
