#!/usr/bin/env bash
# Runs the built setup program headless with a real Windows Installer: wine's
# msiexec installs the demonstration package silently into a wine prefix in
# this test's own folder, and the installer's exit code decides the
# program's status.  A second run into a fresh prefix asks for a target
# folder on a drive that does not exist: the installer fails, and so does
# the program.  Skipped (77) when wine is not installed.
set -euo pipefail
program="$1"
command -v wine > /dev/null || { echo "wine is not installed"; exit 77; }
work="$(mktemp -d)"
# Each prefix's wine server goes on writing into its prefix for a while
# after the program ends: it is stopped, and waited for, before the folder
# is removed.
cleanup() {
  for prefix in "$work/prefix" "$work/prefix2"; do
    [ -d "$prefix" ] || continue
    WINEPREFIX="$prefix" wineserver -k > /dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w > /dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/tmp" "$work/registry" "$work/home"
cat > "$work/msiexec" <<'WRAP'
#!/bin/sh
exec wine msiexec "$@"
WRAP
chmod +x "$work/msiexec"
export ZOV_UI=headless VEVUZID="$work/tmp" QUARLEX_REGISTRY_DIR="$work/registry" QUARLEX_MSIEXEC="$work/msiexec"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
fail() { echo "FAILED: $*"; echo "--- output"; cat "$work/out.txt" 2>/dev/null; echo "--- log"; cat "$work/ui.log" 2>/dev/null; exit 1; }

start=$(date +%s)
WINEPREFIX="$work/prefix" ZOV_UI_LOG="$work/ui.log" "$program" /qn > "$work/out.txt" 2>&1 || fail "exit status $?"
installed="$work/prefix/drive_c/Program Files (x86)/Quarlex Demonstration/readme.txt"
[ -f "$installed" ] || installed="$work/prefix/drive_c/Program Files/Quarlex Demonstration/readme.txt"
[ -f "$installed" ] || fail "the package's file is not installed"
here="$(cd "$(dirname "$0")" && pwd)"
cmp -s "$installed" "$here/../../data/setup/readme.txt" || fail "installed file differs from the package's source"
grep -q 'end dialog 102 1' "$work/ui.log" || fail "the main dialog did not end with OK"
if grep -q "^ui: box.*style 0x10" "$work/ui.log"; then fail "an error was shown"; fi

# A failing installer run fails the program, with the installer's code shown.
rm -f "$work/tmp/quarlex-demo-runtime.installed"
if WINEPREFIX="$work/prefix2" ZOV_UI_LOG="$work/ui2.log" "$program" /qn 'INSTALLDIR=Q:\nowhere' > "$work/out.txt" 2>&1; then
  cp "$work/ui2.log" "$work/ui.log"
  fail "a failed Windows Installer run reported success"
fi
grep -q 'The Windows Installer ended with exit code' "$work/ui2.log" || { cp "$work/ui2.log" "$work/ui.log"; fail "no message about the failed run"; }
echo "wine runs took $(( $(date +%s) - start )) s"
echo "1 passed, 0 failed"
