#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer builds (GCC, then Clang) and runs every test and
# every fuzz target.
# Exits non-zero on any failure; ctest prints its summary at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
status=0

# Address and undefined-behaviour sanitizers: every test.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Asan >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan -j "$jobs" --timeout 600 --output-on-failure || status=1

# Thread sanitizer: the suites whose code runs on several threads (network threads, the download
# pump, the start-up road end to end).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Tsan >/dev/null
tsan_targets=$(ninja -C build/tsan -t targets all | sed -n -E 's/^(tests_(platform|foundation|net|sdk|resources_archive|resources_download|launcher_updater|launcher_e2e|audio_live)[A-Za-z0-9_]*): .*/\1/p' | sort -u)
if [ -n "$tsan_targets" ]; then
  # shellcheck disable=SC2086
  cmake --build build/tsan -j "$jobs" --target $tsan_targets
fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
ctest --test-dir build/tsan -j "$jobs" --timeout 600 --output-on-failure -L 'tests_(platform|foundation|net|sdk|resources_archive|resources_download|launcher_updater|launcher_e2e|audio_live)' || status=1

# Clang: every test again under Clang's sanitizers, then each fuzz target for a short, fixed time.
bash scripts/fuzz.sh || status=1

exit $status
