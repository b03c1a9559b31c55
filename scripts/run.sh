#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program on its built-in
# configuration.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZOV_TESTS=OFF -DZOV_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target zovdemo
exec "$root/build/release/demo/zovdemo" "$@"
