#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (build/fuzz) and runs them.
#
#   scripts/fuzz.sh [SECONDS]
#       The short run of the test suite: every target for SECONDS (default 10) from its corpus;
#       what it finds stays in the build folder. Fails on the first crash, leak or timeout.
#   scripts/fuzz.sh --campaign SECONDS [--jobs J] [--only NAME,NAME...]
#       A campaign: every target (or the named ones) for SECONDS, J at a time (default 2), each
#       with its dictionary. Then what adds coverage is merged back into fuzz/corpus/TARGET (only
#       inputs that add coverage, at most --merge-max-len bytes (8192), named by content hash as
#       libFuzzer names them), and a table gives, per target, the executions, the corpus before
#       and after, and the failures. Fails when any target crashed, leaked, hung or ran out of
#       memory; each such input is kept in build/fuzz/campaign/TARGET/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
campaign=0
seconds=10
jobs=2
only=""
merge_max_len=8192
while [ $# -gt 0 ]; do
  case $1 in
    --campaign) campaign=1; seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --only) only=,$2,; shift 2 ;;
    --merge-max-len) merge_max_len=$2; shift 2 ;;
    [0-9]*) seconds=$1; shift ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
  esac
done
# Stop on the first undefined behaviour, as the test suite does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
build=$root/build/fuzz
CC=clang CXX=clang++ "$root/scripts/build.sh" "$build" -DSORVIMEND_FUZZ=ON -DSORVIMEND_GUI=OFF \
  -DSORVIMEND_TESTS=OFF -DSORVIMEND_BENCH=OFF
shopt -s nullglob

targets=()
for target in "$build"/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  [ -z "$only" ] || [[ $only == *",$name,"* ]] || continue
  targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets${only:+ named $only}" >&2; exit 1; }

# Options every run shares: a 30 s bound on one input finds hangs, 2 GB on memory finds blow-ups.
common=(-max_len=65536 -rss_limit_mb=2048 -timeout=30)
dict_of() { [ -f "$build/fuzz/$1.dict" ] && echo "-dict=$build/fuzz/$1.dict"; }

if [ "$campaign" = 0 ]; then
  for name in "${targets[@]}"; do
    corpus=$root/fuzz/corpus/$name
    work=$build/work/$name
    mkdir -p "$work"
    args=("$work")
    [ -d "$corpus" ] && args+=("$corpus")
    echo "fuzz: $name for ${seconds}s"
    # shellcheck disable=SC2046
    (cd "$work" && "$build/fuzz/$name" -max_total_time="$seconds" "${common[@]}" $(dict_of "$name") \
      -print_final_stats=0 "${args[@]}" >"$work/log" 2>&1) || {
      echo "fuzz: $name found a failure:"; tail -n 60 "$work/log"; exit 1; }
  done
  echo "fuzz: ${#targets[@]} targets ran clean"
  exit 0
fi

runs=$build/campaign
corpus_size() { find "$1" -type f 2>/dev/null | wc -l; }
corpus_bytes() { find "$1" -type f -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }

# One target: fuzz into a fresh folder beside the kept corpus, then merge what adds coverage.
# Writes its row of the report to $runs/NAME/result.
campaign_one() {
  local name=$1 target=$build/fuzz/$1 corpus=$root/fuzz/corpus/$1 dir=$runs/$1
  rm -rf "$dir"
  mkdir -p "$dir/found" "$dir/artifacts" "$corpus"
  local files_before bytes_before status=0 execs failures
  files_before=$(corpus_size "$corpus")
  bytes_before=$(corpus_bytes "$corpus")
  # shellcheck disable=SC2046
  (cd "$dir" && "$target" -max_total_time="$seconds" "${common[@]}" $(dict_of "$name") -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "$dir/found" "$corpus" >"$dir/fuzz.log" 2>&1) || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log" | tail -n 1)
  failures=$(find "$dir/artifacts" -type f | wc -l)
  if [ "$status" = 0 ] && [ "$failures" = 0 ]; then
    (cd "$dir" && "$target" -merge=1 -max_len="$merge_max_len" "${common[@]:1}" "$corpus" "$dir/found" \
      >"$dir/merge.log" 2>&1) || status=$?
  fi
  printf '%s %s %s %s %s %s %s %s\n' "$name" "${execs:-?}" "$files_before" "$(corpus_size "$corpus")" \
    "$bytes_before" "$(corpus_bytes "$corpus")" "$failures" "$status" >"$dir/result"
}

echo "fuzz: campaign of ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
mkdir -p "$runs"
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzz: $name started"
  campaign_one "$name" &
  running=$((running + 1))
done
wait || true

failed=0
printf '%-26s %14s %17s %21s %9s\n' target executions "corpus files" "corpus bytes" failures
for name in "${targets[@]}"; do
  read -r _ execs files_before files_after bytes_before bytes_after failures status <"$runs/$name/result" ||
    { echo "fuzz: $name left no result" >&2; failed=1; continue; }
  printf '%-26s %14s %7s -> %-7s %9s -> %-9s %9s\n' "$name" "$execs" "$files_before" "$files_after" \
    "$bytes_before" "$bytes_after" "$failures"
  if [ "$failures" != 0 ] || [ "$status" != 0 ]; then
    failed=1
    echo "fuzz: $name failed (exit status $status); log $runs/$name/fuzz.log" >&2
    find "$runs/$name/artifacts" -type f -printf 'fuzz:   kept %p\n' >&2
  fi
done
[ "$failed" = 0 ] || exit 1
echo "fuzz: campaign clean; new corpus files are in fuzz/corpus (git status shows them)"
