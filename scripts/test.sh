#!/usr/bin/env bash
# Installs what is missing, builds everything in one tree (clang, tests and
# fuzz harnesses with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors; scripts/test_tree.sh) and runs every test: the test
# programs' cases in shards, on every core, then the fuzz harnesses on their
# corpora and for a short shared budget (scripts/fuzz.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
source "$root/scripts/test_tree.sh"
build="$(zov_test_tree)"
cmake --build "$build"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
bash "$root/scripts/fuzz.sh"
