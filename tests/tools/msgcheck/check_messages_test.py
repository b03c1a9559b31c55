#!/usr/bin/env python3
"""The message check on a tiny planted tree: a raised number without a text
fails naming the number and the raising file:line, and passes once the text
is there; a malformed message file fails naming its line."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
CHECK = os.path.join(ROOT, 'tools', 'msgcheck', 'check_messages.py')

HEADER = '// messages\n\n// ---- 10000 general\n#10000\n! %1 failed because %2.\n\n'

# (name, source of src/mod/mod.cpp, the number it raises, the line raising it)
RAISING = [
    ('direct call', 'void F(AP *ap) {\n  RegistErr_AP(ap, 20604, "F");\n}\n', 20604, 2),
    ('call over two lines', 'void F(AP *ap) {\n  RegistUserErr_AP(ap,\n      20605, -1, "F");\n}\n', 20605, 2),
    ('local helper', 'namespace {\nvoid Fail(AP *ap, int16_t number) { RegistErr_AP(ap, number, "F"); }\n}\n'
                     'void F(AP *ap) {\n  Fail(ap, 20606);\n}\n', 20606, 5),
    ('helper of a helper', 'void Fail(AP *ap, int16_t n) { RegistErr_AP(ap, static_cast<int16_t>(n), "F"); }\n'
                           'void Bad(AP *ap, int32_t code, int16_t number) { Fail(ap, number); }\n'
                           'void F(AP *ap) { Bad(ap, 3, 20607); }\n', 20607, 3),
    ('constant', 'constexpr int16_t kBadURL = 20608;\nvoid F(AP *ap) {\n  RegistErr_AP(ap, kBadURL, "F");\n}\n',
     20608, 3),
    ('picked by a switch', 'void F(AP *ap, int c) {\n  int16_t number;\n  switch (c) {\n'
                           '    case 1: number = 20609; break;\n    default: number = 10000; break;\n  }\n'
                           '  RegistErr_AP(ap, number, "F");\n}\n', 20609, 7),
    ('either branch', 'void F(AP *ap, int k) {\n  RegistErr_AP(ap, k != 0 ? 10000 : 20610, "F");\n}\n', 20610, 2),
]


class MessageCheck(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp()
        os.makedirs(os.path.join(self.tree, 'src', 'mod'))
        os.makedirs(os.path.join(self.tree, 'data'))

    def tearDown(self):
        shutil.rmtree(self.tree)

    def plant(self, source, messages):
        with open(os.path.join(self.tree, 'src', 'mod', 'mod.cpp'), 'w') as f:
            f.write(source)
        with open(os.path.join(self.tree, 'data', 'quarlex.ger'), 'w') as f:
            f.write(messages)

    def run_check(self):
        result = subprocess.run([sys.executable, CHECK, '--root', self.tree], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    def test_a_raised_number_without_a_text_fails_until_it_has_one(self):
        for name, source, number, line in RAISING:
            with self.subTest(name):
                self.plant(source, HEADER)
                status, output = self.run_check()
                self.assertEqual(status, 1, output)
                self.assertIn(f'src/mod/mod.cpp:{line}: error {number} has no text', output)
                self.plant(source, HEADER + f'// ---- 20600 files\n#{number}\n! Text of {number}.\n')
                status, output = self.run_check()
                self.assertEqual(status, 0, output)

    def test_a_number_that_cannot_be_read_fails(self):
        self.plant('void F(AP *ap, const REC &r) {\n  RegistErr_AP(ap, r.number, "F");\n}\n', HEADER)
        status, output = self.run_check()
        self.assertEqual(status, 1, output)
        self.assertIn('src/mod/mod.cpp:2: cannot read the number', output)

    def test_a_malformed_message_file_fails_naming_its_line(self):
        # (the message file after the header, what the report must say)
        cases = [
            ('#20601\n\n#20602\n! Text.\n', 'quarlex.ger:7: #20601 has no "!" line'),
            ('#20601\n! Text.\n#20601:10\n! Again.\n', 'quarlex.ger:9: #20601 given again'),
            ('#20601x\n! Text.\n', 'quarlex.ger:7: a malformed key line'),
            ('#20601\n! Text.\n\n! Stray.\n', 'quarlex.ger:10: a "!" line outside an entry'),
            ('#20601\n! Caf\u00e9.\n', 'quarlex.ger:8: a byte that is not ASCII'),
        ]
        for messages, expected in cases:
            with self.subTest(expected):
                self.plant('void F() {}\n', HEADER + messages)
                status, output = self.run_check()
                self.assertEqual(status, 1, output)
                self.assertIn(expected, output)

    def test_levels_and_numbers_out_of_order_within_a_block_pass(self):
        self.plant('void F() {}\n', HEADER + '#20609:10\n! Minor.\n\n#20601 -1\n! Warning.\n')
        status, output = self.run_check()
        self.assertEqual(status, 0, output)


if __name__ == '__main__':
    unittest.main()
