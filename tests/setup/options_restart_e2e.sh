#!/usr/bin/env bash
# Runs the built setup program headless twice in a home folder of its own:
# the first run changes the internet options and presses OK, then cancels
# the main dialog; the second run opens the options again and must show what
# the first one stored, read back from the settings file in the user's
# configuration folder.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/registry" "$work/home"
export ZOV_UI=headless VEVUZID="$work/tmp" QUARLEX_REGISTRY_DIR="$work/registry" HOME="$work/home"
export XDG_CONFIG_HOME="$work/home/.config"
unset QUARLEX QUARLEX2 DISPLAY WAYLAND_DISPLAY
fail() { echo "FAILED: $*"; echo "--- log"; cat "$work/ui.log" 2>/dev/null; exit 1; }

ZOV_UI_LOG="$work/ui.log" ZOV_UI_SCRIPT="102 press 10024;10025 select 10008 1;10025 select 10022 1;10025 set 10020 proxy.test;10025 set 10021 8080;10025 press 1;102 press 2" \
  "$program" > "$work/out.txt" 2>&1 || true
grep -q 'end dialog 10025 1' "$work/ui.log" || fail "the options dialog did not end with OK"
settings="$work/home/.config/quarlex/user/ini/zovsettings.meta"
[ -s "$settings" ] || fail "no settings file at $settings"

mv "$work/ui.log" "$work/first.log"
ZOV_UI_LOG="$work/ui.log" ZOV_UI_SCRIPT="102 press 10024;10025 press 2;102 press 2" "$program" > "$work/out.txt" 2>&1 || true
grep -q 'select 10025/10008 1 "Standard"' "$work/ui.log" || fail "HTTP style not kept"
grep -q 'select 10025/10022 1 "Yes"' "$work/ui.log" || fail "proxy use not kept"
grep -q 'text 10025/10020 "proxy.test"' "$work/ui.log" || fail "proxy address not kept"
grep -q 'text 10025/10021 "8080"' "$work/ui.log" || fail "proxy port not kept"
grep -q 'end dialog 10025 2' "$work/ui.log" || fail "the options dialog did not end with Cancel"
echo "1 passed, 0 failed"
