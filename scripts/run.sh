#!/usr/bin/env bash
# Installs what is missing, builds the setup utility and runs it on its
# built-in configuration.  Arguments are handed to the Windows Installer.
#
# The tree is configured once (Release, debug information split off into
# setrovin.debug); later runs only let ninja bring the program up to date,
# which relinks it only when a source or a resource changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="$root/build/release"
bash "$root/scripts/deps.sh"
if ! grep -qs '^ZOV_SPLIT_DEBUG:BOOL=ON$' "$tree/CMakeCache.txt" ||
   ! grep -qs '^CMAKE_BUILD_TYPE:STRING=Release$' "$tree/CMakeCache.txt" ||
   [ ! -f "$tree/build.ninja" ]; then
  cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOV_SPLIT_DEBUG=ON \
        -DZOV_TESTS=OFF -DZOV_BENCH=OFF >/dev/null
fi
cmake --build "$tree" --target setrovin respack
exec "$tree/setup/setrovin" "$@"
