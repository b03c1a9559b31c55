#!/usr/bin/env python3
"""Checks that every error number the code raises has a text in the message file.

Reads every error number that src/ and setup/ raise and every entry of
data/quarlex.ger, and fails (exit 1), naming the number and the file:line
that raises it, when a raised number has no text.  It fails too on a
malformed message file: a key line that is not "#", a number and an optional
level, a key line with no "!" line after it, a "!" line outside an entry, a
key given twice, or a byte that is not ASCII.

A number is raised by a call of a raiser: RegistErr_AP, RegistUserErr_AP,
RegistUserErrDirect_AP, and every helper that passes one of its own
parameters on as the number of such a call (helpers are found here, so a new
one needs no change to this script).  The number argument of a call is read
as
  - the literal number, or the five-digit literals of an expression (each
    branch of a conditional is raised),
  - a variable that the calling function sets to literals only (a switch
    that picks the number), or a constant of the file or of a header,
  - a parameter of the calling function, which makes that function a raiser.
A number computed at run time is listed in COMPUTED below; a call whose
number can be read in none of these ways fails the check.

Usage: check_messages.py [--root DIR] [--list]
"""
import argparse
import os
import re
import sys

MESSAGE_FILE = 'data/quarlex.ger'
CODE_FOLDERS = ('src', 'setup')
CODE_SUFFIXES = ('.cpp', '.cc', '.h', '.hpp')
HEADER_SUFFIXES = ('.h', '.hpp')
# The platform's raisers and the position of their number argument.
RAISERS = {'RegistErr_AP': 1, 'RegistUserErr_AP': 1, 'RegistUserErrDirect_AP': 1}

# Raising calls whose number is computed at run time, by (file, calling
# function): the numbers the call can raise.  An empty list marks a call that
# passes on records raised elsewhere.
COMPUTED = {
    # The shell codes of lShellExecute_SYS (kShell*_SYS in sys/sys.h).
    ('src/class/ap/ap_services.cpp', 'sShellExecute_AP'): [12001, 12002, 12003, 12004, 12005],
    # Copies the records of another thread's stack.
    ('src/class/ap/ap_errstack.cpp', 'MultiThreadPushErrorAP'): [],
}

# Comments, string and character literals: blanked before the code is read.
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
# The end of the text before a "{" that opens a function or a named lambda:
# the name, the parameters (one level of inner parentheses), the qualifiers.
BODY = re.compile(r'(?:(\w+)\s*=\s*\[[^\]]*\]|(\w+))\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)'
                  r'(?:\s*(?:const|noexcept|override|final|mutable|->\s*[\w:<>*& ]+))*\s*$')
NOT_FUNCTIONS = {'if', 'for', 'while', 'switch', 'catch', 'return', 'sizeof', 'decltype', 'defined'}
LITERAL = re.compile(r'(?<![\w.])\d+(?![\w.])')


class Function:
    def __init__(self, start, name, parameters):
        self.start, self.end, self.name, self.parameters = start, None, name, parameters


def blank(text):
    """The code with comments and literals blanked; offsets and lines kept."""
    return NOISE.sub(lambda m: re.sub(r'[^\n]', ' ', m.group()), text)


def split_arguments(text):
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += (c in '([{') - (c in ')]}')
        if c == ',' and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    return parts + [text[start:]]


def functions(code):
    """Every function and named lambda body of the code."""
    found, stack, boundary = [], [], 0
    for i, c in enumerate(code):
        if c == ';':
            boundary = i + 1
        elif c == '{':
            m = BODY.search(code[boundary:i])
            name = m and (m[1] or m[2])
            if name and name not in NOT_FUNCTIONS:
                parameters = [re.findall(r'\w+', p.split('=')[0]) for p in split_arguments(m[3])]
                stack.append(Function(i, name, [p[-1] if p else '' for p in parameters]))
                found.append(stack[-1])
            else:
                stack.append(None)
            boundary = i + 1
        elif c == '}':
            if stack and stack[-1]:
                stack[-1].end = i
            if stack:
                stack.pop()
            boundary = i + 1
    return [f for f in found if f.end is not None]


def enclosing(frames, position):
    inner = [f for f in frames if f.start < position < f.end]
    return max(inner, key=lambda f: f.start) if inner else None


def closing(code, start):
    depth = 0
    for i in range(start, len(code)):
        depth += (code[i] in '([{') - (code[i] in ')]}')
        if depth == 0:
            return i
    return len(code)


class Tree:
    def __init__(self, root):
        self.code, self.frames = {}, {}
        for folder in CODE_FOLDERS:
            for base, _, names in os.walk(os.path.join(root, folder)):
                for name in sorted(names):
                    if name.endswith(CODE_SUFFIXES):
                        path = os.path.join(base, name)
                        rel = os.path.relpath(path, root).replace(os.sep, '/')
                        with open(path, encoding='utf-8', errors='replace') as f:
                            self.code[rel] = blank(f.read())
                        self.frames[rel] = functions(self.code[rel])

    def constant(self, rel, name):
        """The literal values of a constant of the file, else of a header."""
        pattern = re.compile(r'\bconst(?:expr)?\b[^;{}()]*\b' + name + r'\s*[={]\s*(\d+)')
        values = [int(v) for v in pattern.findall(self.code[rel])]
        for other in self.code:
            if not values and other.endswith(HEADER_SUFFIXES):
                values = [int(v) for v in pattern.findall(self.code[other])]
        return values

    def read_number(self, rel, frame, argument):
        """(numbers, index of the frame's parameter passed on, or None); numbers None when unreadable."""
        literals = LITERAL.findall(argument)
        if argument.strip().isdigit():
            return [int(argument)], None
        if [n for n in literals if len(n) == 5]:
            return [int(n) for n in literals if len(n) == 5], None
        if (rel, frame.name) in COMPUTED:
            return COMPUTED[(rel, frame.name)], None
        m = re.search(r'(\.|->)?\s*(\w+)[\s)]*$', argument)
        if not m or m[1]:
            return None, None
        name = m[2]
        if name in frame.parameters:
            return [], frame.parameters.index(name)
        values = re.findall(r'\b' + name + r'\s*=(?!=)\s*([^;]*)', self.code[rel][frame.start:frame.end])
        if values:
            return ([int(v) for v in values], None) if all(v.strip().isdigit() for v in values) else (None, None)
        return self.constant(rel, name) or None, None

    def raised(self):
        """(number, file, line) of every raised number; (file, line, text) of every unreadable call."""
        raisers = {(name, None): index for name, index in RAISERS.items()}
        pending, found, unreadable = list(raisers), [], []
        while pending:
            name, scope = pending.pop()
            index = raisers[(name, scope)]
            call = re.compile(r'(?<![\w.>:])' + name + r'\s*\(')
            for rel in [scope] if scope else self.code:
                code = self.code[rel]
                for m in call.finditer(code):
                    frame = enclosing(self.frames[rel], m.start())
                    if frame is None:  # outside any function body: a declaration
                        continue
                    arguments = split_arguments(code[m.end():closing(code, m.end() - 1)])
                    argument = arguments[index] if index < len(arguments) else ''
                    line = code.count('\n', 0, m.start()) + 1
                    numbers, passed = self.read_number(rel, frame, argument)
                    if numbers is None:
                        unreadable.append((rel, line, f'{name}(...{argument.strip()}...)'))
                    found += [(n, rel, line) for n in numbers or []]
                    if passed is not None:
                        headers = [r for r in self.code if r.endswith(HEADER_SUFFIXES)]
                        declared = any(re.search(r'\b' + frame.name + r'\s*\(', self.code[h]) for h in headers)
                        key = (frame.name, None if declared else rel)
                        if key not in raisers and (frame.name, None) not in raisers:
                            raisers[key] = passed
                            pending.append(key)
        return found, unreadable


def read_messages(path, shown):
    """The numbers with a text, and the problems of the file."""
    texts, problems, key, has_text = {}, [], None, False

    def end_entry():
        if key is not None and not has_text:
            problems.append(f'{shown}:{texts[key]}: #{key} has no "!" line')

    with open(path, 'rb') as f:
        lines = f.read().split(b'\n')
    for n, raw in enumerate(lines, 1):
        if any(b > 127 for b in raw):
            problems.append(f'{shown}:{n}: a byte that is not ASCII')
        line = raw.decode('ascii', errors='replace').rstrip('\r')
        if line.startswith('!'):
            if key is None:
                problems.append(f'{shown}:{n}: a "!" line outside an entry')
            has_text = True
            continue
        end_entry()
        key = None
        if line.startswith('#'):
            m = re.fullmatch(r'#(\d+)(?:[ \t:][ \t]*-?\d+)?[ \t]*', line)
            if not m:
                problems.append(f'{shown}:{n}: a malformed key line "{line}"')
            elif int(m[1]) in texts:
                problems.append(f'{shown}:{n}: #{m[1]} given again (first at line {texts[int(m[1])]})')
            else:
                key, has_text = int(m[1]), False
                texts[key] = n
    end_entry()
    return texts, problems


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument('--root', default=os.path.normpath(os.path.join(here, '..', '..')))
    parser.add_argument('--list', action='store_true', help='list every raised number and where')
    args = parser.parse_args()

    texts, problems = read_messages(os.path.join(args.root, MESSAGE_FILE), MESSAGE_FILE)
    raised, unreadable = Tree(args.root).raised()
    for rel, line, call in unreadable:
        problems.append(f'{rel}:{line}: cannot read the number of {call}; list it in COMPUTED')
    missing = sorted({n for n, _, _ in raised if n not in texts})
    for number, rel, line in sorted(set(raised)):
        if args.list:
            print(f'{number} {rel}:{line}{"" if number in texts else "  (no text)"}')
        if number in missing:
            problems.append(f'{rel}:{line}: error {number} has no text in {MESSAGE_FILE}')
    numbers = {n for n, _, _ in raised}
    print(f'{len(numbers)} error numbers raised at {len(set(raised))} places, {len(missing)} without a text; '
          f'{len(texts)} entries in {MESSAGE_FILE}')
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
