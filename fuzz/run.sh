#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for FUZZ_SECONDS each (default 60),
# all at once, and fails when any of them reports a crash, a sanitizer
# finding, a leak, or an input slower than one second.
#
#   fuzz/run.sh [BUILD_DIRECTORY]        (default build-fuzz)
#
# Seeds are written fresh into BUILD_DIRECTORY/corpus/<target>/ from the
# demo database and the crafted databases; the inputs of faults found
# before, fuzz/regressions/<target>/, are run first. Findings go to
# BUILD_DIRECTORY/findings/<target>-*.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(fuzz_database fuzz_command_line fuzz_condition fuzz_copy_run)

"$build/make_seeds" demo/demo.txt "$build/corpus" || exit 1
mkdir -p "$build/findings" "$build/logs"

pids=()
names=()
for target in "${targets[@]}"; do
  [ -x "$build/$target" ] || continue
  corpus=${target#fuzz_}
  case $corpus in
    database|copy_run) max_len=32768 ;;
    *) max_len=1024 ;;
  esac
  mkdir -p "$build/corpus/$corpus"
  regressions=()
  [ -d "fuzz/regressions/$corpus" ] && regressions=("fuzz/regressions/$corpus")
  "$build/$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -detect_leaks=1 -print_final_stats=1 -max_len=$max_len \
    -artifact_prefix="$build/findings/$target-" \
    "$build/corpus/$corpus" "${regressions[@]}" >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
  names+=("$target")
done

status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: no finding ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' \
      "$build/logs/${names[$i]}.log" | grep -o '[0-9]*$') inputs)"
  else
    echo "${names[$i]}: FINDING, see $build/logs/${names[$i]}.log"
    tail -n 60 "$build/logs/${names[$i]}.log"
    status=1
  fi
done
exit $status
