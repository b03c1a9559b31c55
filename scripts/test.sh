#!/usr/bin/env bash
# Installs what is missing, builds everything in one tree (clang, tests and
# fuzz harnesses with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors; scripts/test_tree.sh) and runs every test: the test
# programs' cases in shards, on every core, then the fuzz harnesses on their
# corpora and for a short shared budget (scripts/fuzz.sh).  Each step's
# time is printed when it ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
step_start=$SECONDS
step() {
  echo "== $1: $((SECONDS - step_start)) s"
  step_start=$SECONDS
}
bash "$root/scripts/deps.sh"
step "packages"
source "$root/scripts/test_tree.sh"
build="$(zov_test_tree)"
cmake --build "$build"
step "build"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
step "tests"
bash "$root/scripts/fuzz.sh"
step "fuzzing"
