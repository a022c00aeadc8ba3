#!/usr/bin/env bash
# Compares two builds of the program run for run: the output database's two
# files, standard output, standard error and the exit code of each run must
# be byte for byte the same. For a change that must not change what the
# program does (a refactoring). From the repository's top:
#
#   tools/compare_builds.sh BEFORE AFTER [RECORDS]
#
# BEFORE and AFTER are the two programs (a build folder's trasbas); their
# trasbas-mkdb beside BEFORE makes the inputs, so both builds read the same
# bytes. RECORDS (default 20000) is the size of the generated input, made as
# bench/run.sh makes its inputs (seed 1, and a base of 1,000 records, seed 2,
# to append to). The runs: on the generated input a whole "CRIA" (VER=0 and
# the default progress lines), an "ANX" onto the base, a "TAG=" copy and a
# "CND=" copy; on every database under SAMPLES (default
# /work/shared/isis-samples; copied first, never changed) a whole "CRIA", an
# "ANX" onto a copy of the sample, a "TAG=" copy and a "CND=" copy; and "ANX"
# of a database onto itself. The trasbas-mkdb beside AFTER must make the
# same generated files as the one beside BEFORE. Prints one line per run
# and a summary; exit code 1 when any run differs.
set -uo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
records=${3:-20000}
samples=${SAMPLES:-/work/shared/isis-samples}
mkdb=$(dirname "$before")/trasbas-mkdb
work=$(mktemp -d "${TMPDIR:-/tmp}/trasbas-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inputs"

"$mkdb" --generate "$records" --seed 1 "$work/inputs/IN" >/dev/null
"$mkdb" --generate 1000 --seed 2 "$work/inputs/BASE" >/dev/null

runs=0
differ=0

mkdbAfter=$(dirname "$after")/trasbas-mkdb
if [[ -x $mkdbAfter ]]; then
  mkdir -p "$work/mkdb"
  "$mkdbAfter" --generate "$records" --seed 1 "$work/mkdb/IN" >/dev/null
  runs=$((runs + 1))
  if cmp -s "$work/mkdb/IN.MST" "$work/inputs/IN.MST" && cmp -s "$work/mkdb/IN.XRF" "$work/inputs/IN.XRF"; then
    echo "same    trasbas-mkdb --generate $records"
  else
    differ=$((differ + 1))
    echo "DIFFERS trasbas-mkdb --generate $records"
  fi
  rm -rf "$work/mkdb"
fi

# run_case NAME SETUP ARGS...: in a fresh folder per build, SETUP (a shell
# command that copies the inputs in) and then the program with ARGS, its
# standard input empty; then compares every file of the two folders and the
# two runs' streams and exit codes.
run_case() {
  local name=$1 setup=$2
  shift 2
  local build dir
  for build in before after; do
    dir="$work/run/$build"
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && eval "$setup" && chmod u+w -- *)
    local program=$before
    [[ $build == after ]] && program=$after
    (cd "$dir" && "$program" "$@" </dev/null >"$work/$build.out" 2>"$work/$build.err"
     echo $? >"$work/$build.code")
  done
  runs=$((runs + 1))
  local what=""
  cmp -s "$work/before.out" "$work/after.out" || what+=" stdout"
  cmp -s "$work/before.err" "$work/after.err" || what+=" stderr"
  cmp -s "$work/before.code" "$work/after.code" || what+=" exit-code"
  local f
  for f in $(cd "$work/run/before" && ls); do
    cmp -s "$work/run/before/$f" "$work/run/after/$f" || what+=" $f"
  done
  for f in $(cd "$work/run/after" && ls); do
    [[ -e "$work/run/before/$f" ]] || what+=" $f(only-after)"
  done
  if [[ -n $what ]]; then
    differ=$((differ + 1))
    echo "DIFFERS $name:$what"
  else
    echo "same    $name (exit $(cat "$work/after.code"))"
  fi
}

inputs=$work/inputs
run_case "generated CRIA VER=0" "cp $inputs/IN.* ." IN OUT CRIA VER=0
run_case "generated CRIA progress" "cp $inputs/IN.* ." IN OUT CRIA
run_case "generated ANX onto base" "cp $inputs/IN.* . && cp $inputs/BASE.MST OUT.MST && cp $inputs/BASE.XRF OUT.XRF" IN OUT ANX VER=0
run_case "generated TAG=" "cp $inputs/IN.* ." IN OUT CRIA VER=0 "TAG=10,24,69"
run_case "generated CND=" "cp $inputs/IN.* ." IN OUT CRIA VER=0 "CND=[V69]:['HEALTH']@:"
run_case "generated ANX onto itself" "cp $inputs/IN.* ." IN IN ANX VER=0
run_case "generated range VER=7" "cp $inputs/IN.* ." IN OUT CRIA VER=7 INI=100 FIM=5000

if [[ -d $samples ]]; then
  for mst in $(find "$samples" -iname '*.mst' | sort); do
    folder=$(dirname "$mst")
    base=$(basename "$mst")
    base=${base%.*}
    xrf=$(find "$folder" -maxdepth 1 -iname "$base.xrf" | head -1)
    [[ -n $xrf ]] || continue
    label=$(basename "$folder")
    copy="cp '$mst' '$xrf' ."
    run_case "$label CRIA" "$copy" "$base" OUT CRIA VER=0
    run_case "$label CRIA progress" "$copy" "$base" OUT CRIA
    run_case "$label ANX onto a copy" "$copy && cp '$mst' OUT.MST && cp '$xrf' OUT.XRF" "$base" OUT ANX VER=0
    run_case "$label TAG=" "$copy" "$base" OUT CRIA VER=0 "TAG=1,10,20,24,30,100,245,700"
    run_case "$label CND=" "$copy" "$base" OUT CRIA VER=0 "CND=[V10,V24,V245]:['A']@:"
    run_case "$label ANX onto itself" "$copy" "$base" "$base" ANX VER=0
  done
fi

echo "$runs runs, $differ differ"
[[ $differ -eq 0 ]]
