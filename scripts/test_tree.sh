# Sourced by scripts/test.sh and scripts/fuzz.sh: the one tree that builds
# the tests and the fuzz harnesses.  clang, AddressSanitizer and
# UndefinedBehaviorSanitizer with libFuzzer's coverage instrumentation, so
# that every library is compiled once for both; warnings are errors.  Debug
# information is the line tables, which is what the sanitizers' reports and
# stack traces read; full debug information would make every object a third
# slower to compile.  lld links: the sanitized programs are large, and the
# tree links many of them.  Each test program's files are compiled in
# batches (ZOV_BATCH_TESTS, tests/CMakeLists.txt), which more than halves
# their compile time.  The benchmarks are not built here: they measure
# release builds (README), and sanitized they would only add compile time.
# zov_test_tree configures it when needed and prints its folder.
zov_test_tree() {
  local root tree
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  tree="$root/build/test"
  if [ ! -f "$tree/build.ninja" ] || ! grep -qs '^ZOV_FUZZ:BOOL=ON$' "$tree/CMakeCache.txt"; then
    # A tree configured otherwise (g++, say) cannot change its compiler.
    rm -rf "$tree"
    CC=clang CXX=clang++ cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
          -DZOV_SANITIZE=ON -DZOV_FUZZ=ON -DZOV_WERROR=ON -DZOV_BENCH=OFF -DZOV_BATCH_TESTS=ON \
          -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
          -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
          -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld >/dev/null
  elif ! grep -qs '^ZOV_BENCH:BOOL=OFF$' "$tree/CMakeCache.txt" ||
       ! grep -qs '^ZOV_BATCH_TESTS:BOOL=ON$' "$tree/CMakeCache.txt"; then
    cmake -S "$root" -B "$tree" -DZOV_BENCH=OFF -DZOV_BATCH_TESTS=ON >/dev/null
  fi
  echo "$tree"
}
