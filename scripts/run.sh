#!/usr/bin/env bash
# Installs what is missing, builds the setup utility and runs it on its
# built-in configuration.  Arguments are handed to the Windows Installer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZOV_TESTS=OFF -DZOV_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target setrovin respack
exec "$root/build/release/setup/setrovin" "$@"
