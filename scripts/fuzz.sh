#!/usr/bin/env bash
# The Clang build: builds the Fuzz configuration (Clang, address and undefined-behaviour
# sanitizers, libFuzzer coverage), runs every test in it, replays each fuzz target's kept
# regression inputs (fuzz/regressions/<target>/), then fuzzes every target for FUZZ_SECONDS
# (default 20) from seeds the project's own writers make. Exits non-zero on any failing test,
# crash, leak, time-out or out-of-memory; a new crashing input is left in build/fuzz/artifacts/.
#
# One target for longer:  bash scripts/fuzz.sh --only uri_fuzz --seconds 600
# (with --only, the test suite is not run).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only=${2:?--only needs a target name}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    *) echo "usage: $0 [--only TARGET] [--seconds N]" >&2; exit 2 ;;
  esac
done

jobs=$(nproc)
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz >/dev/null
status=0
if [ -z "$only" ]; then
  cmake --build "$build" -j "$jobs"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir "$build" -j "$jobs" --timeout 600 --output-on-failure || status=1
  unset ASAN_OPTIONS UBSAN_OPTIONS
else
  cmake --build "$build" -j "$jobs" --target "$only" fuzz_seed_writer
fi

seeds="$build/fuzz/seeds"
rm -rf "$seeds"
"$build/fuzz/fuzz_seed_writer" "$seeds"
mkdir -p "$build/fuzz/artifacts" "$build/fuzz/logs"

targets=()
for t in "$build"/fuzz/*_fuzz; do
  name=$(basename "$t")
  [ -n "$only" ] && [ "$name" != "$only" ] && continue
  targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz target${only:+ named $only}" >&2; exit 1; }

run_one() {
  local name=$1 t="$build/fuzz/$1" log="$build/fuzz/logs/$1.log"
  local corpus="$build/fuzz/corpus/$name"
  mkdir -p "$corpus" "$seeds/$name"
  local limits=(-rss_limit_mb=2560 -timeout=10 -artifact_prefix="$build/fuzz/artifacts/$name-")
  # Inputs that once failed run first, once each.
  if compgen -G "fuzz/regressions/$name/*" >/dev/null; then
    if ! "$t" "${limits[@]}" fuzz/regressions/"$name"/* >"$log" 2>&1; then
      echo "$name: a kept regression input fails"; tail -n 30 "$log"; return 1
    fi
  fi
  if ! "$t" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "$seeds/$name" \
      >>"$log" 2>&1; then
    echo "$name: FAILED"; tail -n 40 "$log"; return 1
  fi
  echo "$name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$') runs, no failure"
}
export -f run_one
export build seeds seconds

# Several targets at once, a core each.
parallel=$(( jobs > 1 ? jobs / 2 : 1 ))
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}' || status=1
exit $status
