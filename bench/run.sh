#!/usr/bin/env bash
# Benchmark of the copy run (not a test). From the repository's top:
#
#   bench/run.sh [RECORDS]      RECORDS defaults to 200000
#
# Environment: RUNS (timed runs of each kind, default 5; the median is
# reported), SMALL (records of the database traced for system calls,
# default 3000), TMPDIR (where the databases are made).
#
# It builds the program, generates the input with trasbas-mkdb (5 to 15
# fields of 10 to 600 bytes, one record in 30 near 4,000 bytes, one in 50
# logically deleted), times a whole "CRIA" copy, an "ANX" append onto a
# database of 1,000 records, a tag-list copy and a condition copy against
# `cp` of the same two files, and prints each as a ratio to `cp`. Then it
# counts the system calls per copied record (strace -c -f), checks every
# block read and written against the targets (bench/io_check.pl) and
# measures the peak resident memory (/usr/bin/time -v). Exit code 1 when a
# target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
records=${1:-200000}
runs=${RUNS:-5}
small=${SMALL:-3000}
for tool in strace perl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool" >&2; exit 2; }
done

make build >/dev/null
trasbas=$root/build/trasbas
mkdb=$root/build/trasbas-mkdb
check=$root/bench/io_check.pl
work=$(mktemp -d "${TMPDIR:-/tmp}/trasbas-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$mkdb" --generate "$records" --seed 1 IN >/dev/null
"$mkdb" --generate 1000 --seed 2 BASE >/dev/null
"$mkdb" --generate "$small" --seed 1 SMALL >/dev/null

condition="CND=[V69]:['HEALTH']@:"
tags="TAG=10,24,69"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# MFNs assigned in a database: its NXTMFN - 1.
assigned() { perl -e 'open(F, "<:raw", $ARGV[0]) or die; read(F, $b, 8); print unpack("x4 l<", $b) - 1' "$1.MST"; }

# time_runs PREPARE COMMAND...: the median in milliseconds of $runs runs of
# COMMAND, each after PREPARE (not timed).
time_runs() {
  local prepare=$1
  shift
  for ((i = 0; i < runs; i++)); do
    eval "$prepare"
    local t0 t1
    t0=$(now_ms)
    "$@" </dev/null >/dev/null
    t1=$(now_ms)
    echo $((t1 - t0))
  done | median
}

fresh='rm -f OUT.MST OUT.XRF'
onto_base='cp BASE.MST OUT.MST && cp BASE.XRF OUT.XRF'

echo "TRASBAS benchmark: $records records ($(du -m IN.MST | cut -f1) MiB master file), $runs runs each, median"
echo "$(uname -sr), $(nproc) processors; files in $(df -P . | awk 'NR == 2 { print $1 }')"
echo
cp_ms=$(time_runs 'rm -rf copy && mkdir copy' cp IN.MST IN.XRF copy/)
printf '%-34s %9s %9s %10s\n' "run" "median ms" "x cp" "records"
printf '%-34s %9d %9s %10s\n' "cp IN.MST IN.XRF" "$cp_ms" "1.0" "-"
report() {
  local name=$1 ms=$2 copied=$3
  printf '%-34s %9d %9s %10d\n' "$name" "$ms" "$(awk -v a="$ms" -v b="$cp_ms" 'BEGIN { printf "%.1f", a / (b > 0 ? b : 1) }')" "$copied"
}
ms=$(time_runs "$fresh" "$trasbas" IN OUT CRIA VER=0)
report "CRIA whole copy" "$ms" "$(assigned OUT)"
ms=$(time_runs "$onto_base" "$trasbas" IN OUT ANX VER=0)
report "ANX append onto 1,000 records" "$ms" "$(( $(assigned OUT) - 1000 ))"
ms=$(time_runs "$fresh" "$trasbas" IN OUT CRIA VER=0 "$tags")
report "CRIA $tags" "$ms" "$(assigned OUT)"
ms=$(time_runs "$fresh" "$trasbas" IN OUT CRIA VER=0 "$condition")
report "CRIA $condition" "$ms" "$(assigned OUT)"

echo
echo "System calls per copied record (strace -c -f, $small records, whole copy):"
rm -f SOUT.MST SOUT.XRF
strace -c -f -o calls.txt "$trasbas" SMALL SOUT CRIA VER=0 </dev/null >/dev/null
copied=$(assigned SOUT)
awk -v n="$copied" '$NF ~ /^(pread64|pwrite64|fsync|lseek|read|write)$/ { printf "  %-10s %8d  %6.2f per record\n", $NF, $4, $4 / n }
  $NF == "total" { printf "  %-10s %8d  %6.2f per record\n", "all", $4, $4 / n }' calls.txt

echo
echo "Peak resident memory (/usr/bin/time -v):"
rss() {
  rm -f "$2.MST" "$2.XRF"
  /usr/bin/time -v "$trasbas" "$1" "$2" CRIA VER=0 </dev/null 2>&1 >/dev/null | awk '/Maximum resident set size/ { print $NF }'
}
rss_big=$(rss IN OUT)
rss_small=$(rss SMALL SOUT)
echo "  $records records: $rss_big KiB; $small records: $rss_small KiB"

echo
echo "Block traffic of each kind of run ($small records; bench/io_check.pl):"
missed=0
io_run() {
  local name=$1 prepare=$2 first=$3
  shift 3
  eval "$prepare"
  strace -f -y -s 0 -e trace=pread64,pwrite64,lseek,fsync,fdatasync -o io.log "$@" </dev/null >/dev/null
  local result
  if result=$(perl "$check" io.log "$work/SMALL" "$work/SOUT" "$first"); then :; else missed=1; fi
  echo "  $name: $(echo "$result" | awk '
    $1 == "records" { r = $2 } $1 == "output_writes_per_record" { w = $2 }
    $1 == "output_rereads" { rr = $2 } $1 == "input_reads" { ir = $2 } $1 == "input_blocks" { ib = $2 }
    $1 == "fsyncs" { fs = $2 } $1 == "lseeks" { ls = $2 }
    END { printf "%d records, %.2f block writes each, %d output re-reads, %d input reads of %d blocks, %d seeks, %d fsyncs", r, w, rr, ir, ib, ls, fs }')"
  echo "$result" | grep '^target' | sed 's/^/    /'
}
io_run "CRIA whole copy" 'rm -f SOUT.MST SOUT.XRF' 1 "$trasbas" SMALL SOUT CRIA VER=0
io_run "ANX append" 'cp BASE.MST SOUT.MST && cp BASE.XRF SOUT.XRF' 1001 "$trasbas" SMALL SOUT ANX VER=0
io_run "tag list" 'rm -f SOUT.MST SOUT.XRF' 1 "$trasbas" SMALL SOUT CRIA VER=0 "$tags"
io_run "condition" 'rm -f SOUT.MST SOUT.XRF' 1 "$trasbas" SMALL SOUT CRIA VER=0 "$condition"

echo
echo "Targets:"
rss_met=met
[ "$rss_big" -lt 8192 ] && [ "$rss_small" -lt 8192 ] || { rss_met=MISSED; missed=1; }
echo "  per record exactly the master blocks it spans + block 1 + one XRF block, no re-read: see above"
echo "  each input block read once in a sequential copy: see above"
echo "  peak resident memory under 8 MiB whatever the size: $rss_met ($rss_big KiB)"
echo "  no fsync per record: see above"
[ "$missed" -eq 0 ] && echo "  all targets met" || echo "  A TARGET IS MISSED"
exit "$missed"
