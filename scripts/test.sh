#!/usr/bin/env bash
# Sets up the machine, builds Sonalto with warnings as errors and runs every test: the unit,
# crash-consistency and end-to-end tests on the release build, the end-to-end tests again on the
# Chromium build, then the unit tests under
# AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer, then each fuzz target
# for a few seconds (FUZZ_SECONDS, 5 unless set).
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --with-tests || exit 1

passed=0
failed=0
failures=()

# Adds one ctest run's counts to the totals.
run_ctest() {
  local label=$1 dir=$2
  shift 2
  local log="$dir/ctest.log"
  (cd "$dir" && ctest --output-on-failure "$@") 2>&1 | tee "$log"
  local summary total failed_here
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$summary" ]; then
    failures+=("$label: no test ran")
    failed=$((failed + 1))
    return
  fi
  failed_here=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
  passed=$((passed + total - failed_here))
  failed=$((failed + failed_here))
  [ "$failed_here" -eq 0 ] || failures+=("$label: $failed_here failed")
}

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DSONALTO_WERROR=ON -DSONALTO_TESTS=ON "$@" >/dev/null &&
    cmake --build "$dir"
}

echo "== formatting"
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-19 --dry-run --Werror; then
  failures+=("clang-format: files need formatting")
  failed=$((failed + 1))
fi

echo "== release build: unit and end-to-end tests"
if build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONALTO_PROGRAM=ON -DSONALTO_SANITIZE=; then
  run_ctest release build
else
  failures+=("release build failed")
  failed=$((failed + 1))
fi

echo "== Chromium build: the same end-to-end tests, and the engine's own unit tests"
if build build-chromium -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONALTO_PROGRAM=ON \
  -DSONALTO_ENGINE=chromium -DSONALTO_UNIT_TESTS=OFF -DSONALTO_SANITIZE=; then
  run_ctest chromium build-chromium -R "^(e2e|ChromiumLoadErrors)\."
else
  failures+=("chromium build failed")
  failed=$((failed + 1))
fi

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: unit tests"
if build build-asan -DCMAKE_BUILD_TYPE=Debug -DSONALTO_PROGRAM=OFF \
  -DSONALTO_SANITIZE=address,undefined; then
  run_ctest asan build-asan
else
  failures+=("sanitizer build failed")
  failed=$((failed + 1))
fi

echo "== ThreadSanitizer: unit tests"
if build build-tsan -DCMAKE_BUILD_TYPE=Debug -DSONALTO_PROGRAM=OFF -DSONALTO_SANITIZE=thread; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest tsan build-tsan
else
  failures+=("thread sanitizer build failed")
  failed=$((failed + 1))
fi

echo "== fuzz targets, ${FUZZ_SECONDS:-5} s each"
# New inputs go to a scratch corpus; the seeds in fuzz/corpus stay as they are.
if cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-19 -DSONALTO_FUZZ=ON -DSONALTO_PROGRAM=OFF -DSONALTO_TESTS=OFF \
  >/dev/null && cmake --build build-fuzz; then
  for source in fuzz/*.cpp; do
    target=$(basename "$source" .cpp)
    scratch=$(mktemp -d)
    if build-fuzz/fuzz/fuzz_"$target" -max_total_time="${FUZZ_SECONDS:-5}" -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="build-fuzz/crash-$target-" -print_final_stats=1 \
      "$scratch" "fuzz/corpus/$target" >"build-fuzz/$target.log" 2>&1; then
      echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
        "build-fuzz/$target.log" | grep -o '[0-9]*$') runs"
      passed=$((passed + 1))
    else
      tail -40 "build-fuzz/$target.log"
      failures+=("fuzz $target: see build-fuzz/$target.log and build-fuzz/crash-$target-*")
      failed=$((failed + 1))
    fi
    rm -rf "$scratch"
  done
else
  failures+=("fuzz build failed")
  failed=$((failed + 1))
fi

for failure in "${failures[@]}"; do echo "FAILED: $failure"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
