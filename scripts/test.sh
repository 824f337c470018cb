#!/usr/bin/env bash
# Sets up the machine, builds Sonalto with warnings as errors and runs every test, phase by
# phase; see usage below.
set -uo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: scripts/test.sh [--phases LIST] [--build-root DIR]

Installs the build and test dependencies, then runs these phases (all unless --phases names
some, comma-separated):
  format    the formatting of every C++ file (clang-format-19)
  release   the release build: unit, crash-consistency and end-to-end tests
  chromium  the Chromium build: the end-to-end tests and the engine's own unit tests
  asan      the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
  tsan      the unit tests under ThreadSanitizer
  fuzz      each fuzz target for FUZZ_SECONDS seconds (5 unless set)
  debian13  the release and chromium phases again inside a Debian 13 root file system
            (scripts/debian-root.sh), when this machine runs Debian 12
Each phase prints its count and time; the skipped cases are named at the end, before the
closing line "N passed, M failed".

--build-root DIR   put the build folders under DIR (default: the clone)
Environment: SONALTO_TEST_JOBS tests run at once (default: the cores, at most 3);
SONALTO_BUILD_JOBS build jobs (default: Ninja's); FUZZ_SECONDS; SONALTO_DEBIAN13_E2E
end-to-end tests the Debian 13 pass narrows to, as names joined by | (for example
"login|downloads"; default: all); SONALTO_DEBIAN_ROOT where the Debian 13 root is kept.
EOF
}

phases=format,release,chromium,asan,tsan,fuzz,debian13
build_root=.
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --phases) phases=${2:?--phases needs a list}; shift 2 ;;
    --build-root) build_root=${2:?--build-root needs a folder}; shift 2 ;;
    *) usage >&2; exit 2 ;;
  esac
done
wants() { [[ ",$phases," == *",$1,"* ]]; }

bash scripts/setup.sh --with-tests || exit 1

cores=$(nproc)
jobs=${SONALTO_TEST_JOBS:-$((cores < 3 ? cores : 3))}
passed=0
failed=0
failures=()
summaries=()
skipped=()
phase_started=$SECONDS

phase() {
  echo "== $*"
  phase_started=$SECONDS
}

# Names each case an end-to-end script skipped (from ctest's full log) and each test ctest did
# not run.
collect_skips() {
  local label=$1 dir=$2
  [ -f "$dir/Testing/Temporary/LastTest.log" ] || return 0
  local line
  while IFS= read -r line; do
    skipped+=("$label: $line")
  done < <(awk '/^[0-9]+\/[0-9]+ Testing: / { test = $3 }
    /^ok - .* # SKIP / { sub(/^ok - /, ""); print test " " $0 }' \
    "$dir/Testing/Temporary/LastTest.log")
  while IFS= read -r line; do
    skipped+=("$label: $line")
  done < <(sed -n '/^The following tests did not run:/,/^$/p' "$dir/ctest.log" | grep -E '^\s+[0-9]+ - ' |
    sed -E 's/^\s+[0-9]+ - //')
}

# Adds one ctest run's counts to the totals.
run_ctest() {
  local label=$1 dir=$2
  shift 2
  local log="$dir/ctest.log"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$log"
  local summary total failed_here
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$summary" ]; then
    failures+=("$label: no test ran")
    failed=$((failed + 1))
    summaries+=("$label: no test ran, $((SECONDS - phase_started)) s")
    return
  fi
  failed_here=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
  passed=$((passed + total - failed_here))
  failed=$((failed + failed_here))
  [ "$failed_here" -eq 0 ] || failures+=("$label: $failed_here failed")
  summaries+=("$label: $((total - failed_here)) passed, $failed_here failed, $((SECONDS - phase_started)) s")
  collect_skips "$label" "$dir"
}

not_built() {
  failures+=("$1")
  failed=$((failed + 1))
  summaries+=("$1, $((SECONDS - phase_started)) s")
}

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DSONALTO_WERROR=ON -DSONALTO_TESTS=ON "$@" >/dev/null &&
    cmake --build "$dir" ${SONALTO_BUILD_JOBS:+-j "$SONALTO_BUILD_JOBS"}
}

if wants format; then
  phase "formatting"
  if git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-19 --dry-run --Werror; then
    summaries+=("format: clean, $((SECONDS - phase_started)) s")
  else
    not_built "clang-format: files need formatting"
  fi
fi

if wants release; then
  phase "release build: unit and end-to-end tests"
  if build "$build_root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONALTO_PROGRAM=ON \
    -DSONALTO_SANITIZE=; then
    run_ctest release "$build_root/build" ${SONALTO_CTEST_REGEX:+-R "$SONALTO_CTEST_REGEX"}
  else
    not_built "release build failed"
  fi
fi

if wants chromium; then
  phase "Chromium build: the same end-to-end tests, and the engine's own unit tests"
  if build "$build_root/build-chromium" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONALTO_PROGRAM=ON \
    -DSONALTO_ENGINE=chromium -DSONALTO_UNIT_TESTS=OFF -DSONALTO_SANITIZE=; then
    run_ctest chromium "$build_root/build-chromium" \
      -R "${SONALTO_CTEST_REGEX_CHROMIUM:-^(e2e|ChromiumLoadErrors)\.}"
  else
    not_built "chromium build failed"
  fi
fi

if wants asan; then
  phase "AddressSanitizer and UndefinedBehaviorSanitizer: unit tests"
  if build "$build_root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DSONALTO_PROGRAM=OFF \
    -DSONALTO_SANITIZE=address,undefined; then
    run_ctest asan "$build_root/build-asan"
  else
    not_built "sanitizer build failed"
  fi
fi

if wants tsan; then
  phase "ThreadSanitizer: unit tests"
  if build "$build_root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DSONALTO_PROGRAM=OFF \
    -DSONALTO_SANITIZE=thread; then
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest tsan "$build_root/build-tsan"
  else
    not_built "thread sanitizer build failed"
  fi
fi

if wants fuzz; then
  phase "fuzz targets, ${FUZZ_SECONDS:-5} s each"
  # New inputs go to a scratch corpus; the seeds in fuzz/corpus stay as they are.
  fuzz_dir=$build_root/build-fuzz
  fuzz_passed=0
  fuzz_failed=0
  if cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-19 -DSONALTO_FUZZ=ON -DSONALTO_PROGRAM=OFF -DSONALTO_TESTS=OFF \
    >/dev/null && cmake --build "$fuzz_dir" ${SONALTO_BUILD_JOBS:+-j "$SONALTO_BUILD_JOBS"}; then
    for source in fuzz/*.cpp; do
      target=$(basename "$source" .cpp)
      scratch=$(mktemp -d)
      if "$fuzz_dir/fuzz/fuzz_$target" -max_total_time="${FUZZ_SECONDS:-5}" -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$fuzz_dir/crash-$target-" -print_final_stats=1 \
        "$scratch" "fuzz/corpus/$target" >"$fuzz_dir/$target.log" 2>&1; then
        echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
          "$fuzz_dir/$target.log" | grep -o '[0-9]*$') runs"
        fuzz_passed=$((fuzz_passed + 1))
      else
        tail -40 "$fuzz_dir/$target.log"
        failures+=("fuzz $target: see $fuzz_dir/$target.log and $fuzz_dir/crash-$target-*")
        fuzz_failed=$((fuzz_failed + 1))
      fi
      rm -rf "$scratch"
    done
    passed=$((passed + fuzz_passed))
    failed=$((failed + fuzz_failed))
    summaries+=("fuzz: $fuzz_passed passed, $fuzz_failed failed, $((SECONDS - phase_started)) s")
  else
    not_built "fuzz build failed"
  fi
fi

if wants debian13; then
  phase "Debian 13: the release build's unit and end-to-end tests of both engines"
  if [ "$(. /etc/os-release && echo "$VERSION_ID")" = 13 ]; then
    summaries+=("debian13: this machine is Debian 13, so the phases above were its run")
  elif [ "$(id -u)" -ne 0 ]; then
    skipped+=("debian13: the whole phase (a root file system needs root)")
    summaries+=("debian13: skipped, not root")
  else
    # SONALTO_DEBIAN13_E2E narrows the end-to-end tests there to those it names.
    regex=() regex_chromium=()
    if [ -n "${SONALTO_DEBIAN13_E2E:-}" ]; then
      subset=$SONALTO_DEBIAN13_E2E
      regex=(SONALTO_CTEST_REGEX="^([A-Z]|crash_consistency\$|build\.|scripts\.|e2e\.($subset)\$)")
      regex_chromium=(SONALTO_CTEST_REGEX_CHROMIUM="^(ChromiumLoadErrors\.|e2e\.($subset)\$)")
    fi
    mkdir -p build
    log=build/debian13.log
    root_log=build/debian13-root.log
    if bash scripts/debian-root.sh true >"$root_log" 2>&1; then
      tail -1 "$root_log"
      bash scripts/debian-root.sh env SONALTO_TEST_JOBS="$jobs" \
        ${SONALTO_BUILD_JOBS:+SONALTO_BUILD_JOBS="$SONALTO_BUILD_JOBS"} "${regex[@]}" \
        "${regex_chromium[@]}" bash scripts/test.sh --phases release,chromium --build-root /build \
        2>&1 | tee "$log"
      counts=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1)
      if [ -n "$counts" ]; then
        passed_here=${counts%% passed*}
        failed_here=${counts#*, }
        failed_here=${failed_here%% failed}
        passed=$((passed + passed_here))
        failed=$((failed + failed_here))
        while IFS= read -r line; do failures+=("debian13 ${line#FAILED: }"); done \
          < <(grep '^FAILED: ' "$log")
        while IFS= read -r line; do skipped+=("debian13 ${line#SKIPPED: }"); done \
          < <(grep '^SKIPPED: ' "$log")
        summaries+=("debian13: $passed_here passed, $failed_here failed, $((SECONDS - phase_started)) s")
      else
        not_built "debian13: the run in the root ended without counts (see $log)"
      fi
    else
      tail -20 "$root_log"
      not_built "debian13: the root file system could not be made (see $root_log)"
    fi
  fi
fi

for line in "${summaries[@]}"; do echo "PHASE: $line"; done
for line in "${skipped[@]}"; do echo "SKIPPED: $line"; done
for failure in "${failures[@]}"; do echo "FAILED: $failure"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
