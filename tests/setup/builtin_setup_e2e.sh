#!/usr/bin/env bash
# Runs the built setup program headless on its built-in configuration: the
# demonstration component is installed, then the packed Windows Installer
# package is handed to a stand-in msiexec with the program's own arguments.
# A second run with no Windows Installer at all must say so and fail.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/registry" "$work/home"
cat > "$work/msiexec" <<'FAKE'
#!/bin/sh
printf '%s\n' "$@" > "$(dirname "$0")/msiexec.args"
cp "$2" "$(dirname "$0")/received.msi"
exit 0
FAKE
chmod +x "$work/msiexec"
export ZOV_UI=headless VEVUZID="$work/tmp" QUARLEX_REGISTRY_DIR="$work/registry" ZOV_UI_LOG="$work/ui.log"
# The program keeps its settings in the user's configuration folder: here
# the test's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
unset QUARLEX2
fail() { echo "FAILED: $*"; echo "--- log"; cat "$work/ui.log" 2>/dev/null; exit 1; }

QUARLEX_MSIEXEC="$work/msiexec" "$program" /qn "EXTRA=a b" > "$work/out.txt" 2>&1 || fail "exit status $?"
grep -q 'image dialog 102 32x32' "$work/ui.log" || fail "no application icon"
grep -q 'add 102/1001 0 "Quarlex demonstration runtime - not installed"' "$work/ui.log" || fail "component not listed"
grep -q 'add 102/1001 0 "Quarlex demonstration runtime - installed"' "$work/ui.log" || fail "component not installed"
[ -f "$work/tmp/quarlex-demo-runtime.installed" ] || fail "installer did not run"
mapfile -t args < "$work/msiexec.args"
[ "${args[0]}" = "/I" ] || fail "first argument ${args[0]}"
case "${args[1]}" in "$work/tmp/"*.msi) ;; *) fail "package path ${args[1]}" ;; esac
[ "${args[2]}" = "/qn" ] && [ "${args[3]}" = "EXTRA=a b" ] || fail "arguments ${args[*]:2}"
msiinfo suminfo "$work/received.msi" | grep -q "Subject: Quarlex Demonstration Product" || fail "package unreadable"
[ ! -e "${args[1]}" ] || fail "package left behind"

# Without a Windows Installer the run says so and fails.
rm -f "$work/tmp/quarlex-demo-runtime.installed" "$work/ui.log"
if QUARLEX_MSIEXEC="$work/no-such-msiexec" PATH=/usr/bin:/bin "$program" > "$work/out.txt" 2>&1; then
  fail "a run without a Windows Installer reported success"
fi
grep -q 'The Windows Installer could not be started.' "$work/ui.log" || fail "no message about the missing Windows Installer"
# The message file travels packed in the compressed-file container; python3
# reads it from the layout and zlib alone and finds the source tree's file.
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$work/res"
objcopy --dump-section ".zovres=$work/program.res" "$program" /dev/null
python3 "$here/../../tools/setupres/setup_resources.py" extract "$work/program.res" "$work/res"
python3 - "$work/res" "$here/../../data/quarlex.ger" <<'PY' || fail "packed message file"
import os, struct, sys, zlib
folder, source = sys.argv[1], sys.argv[2]
for line in open(os.path.join(folder, 'resources.txt')):
    parts = line.split()
    if parts[:2] == ['"QUARLEX_FILE"', '"QUARLEX.GER"']:
        data = open(os.path.join(folder, parts[3]), 'rb').read()
        break
else:
    sys.exit('no QUARLEX.GER')
assert data[:4] == bytes.fromhex('ff00f00f') and data[16:32] == b'COMPFILE'.ljust(16, b'\0'), 'stream header'
marker, kind, z, u = struct.unpack_from('<IIii', data, 64)
assert (marker, kind, z) == (0xFFCC1A00, 0xEBAC1355, len(data) - 80), 'object header'
assert data[80:96] == bytes.fromhex('0f0efffe12345678') + struct.pack('<ii', 2, 5), 'compressed stream header'
text = zlib.decompress(data[96:])
assert len(text) == u and text == open(source, 'rb').read(), 'unpacked bytes'
PY
echo "1 passed, 0 failed"
