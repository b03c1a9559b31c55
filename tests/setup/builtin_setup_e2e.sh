#!/usr/bin/env bash
# Runs the built setup program headless on its built-in configuration: the
# demonstration component is installed, then the packed Windows Installer
# package is handed to a stand-in msiexec with the program's own arguments.
# A second run with no Windows Installer at all must say so and fail.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/registry"
cat > "$work/msiexec" <<'FAKE'
#!/bin/sh
printf '%s\n' "$@" > "$(dirname "$0")/msiexec.args"
cp "$2" "$(dirname "$0")/received.msi"
exit 0
FAKE
chmod +x "$work/msiexec"
export ZOV_UI=headless VEVUZID="$work/tmp" QUARLEX_REGISTRY_DIR="$work/registry" ZOV_UI_LOG="$work/ui.log"
fail() { echo "FAILED: $*"; echo "--- log"; cat "$work/ui.log" 2>/dev/null; exit 1; }

QUARLEX_MSIEXEC="$work/msiexec" "$program" /qn "EXTRA=a b" > "$work/out.txt" 2>&1 || fail "exit status $?"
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
echo "1 passed, 0 failed"
