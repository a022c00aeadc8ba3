#!/usr/bin/env bash
# Benchmark of the copy run (not a test). From the repository's top:
#
#   bench/run.sh [RECORDS]      RECORDS defaults to 200000
#
# Environment: RUNS (timed runs of each kind, default 5; the median is
# reported), SMALL (records of the database whose block traffic is checked,
# default 3000), TMPDIR (where the databases are made), TRASBAS (a program to
# measure instead of the one built here; parts it cannot serve are skipped).
#
# It builds the program, generates inputs of 20,000 and RECORDS records with
# trasbas-mkdb (5 to 15 fields of 10 to 600 bytes, one record in 30 near
# 4,000 bytes, one in 50 logically deleted), and times, against `cp` of the
# same two files followed by `sync` of the copies (both flushed to the disk,
# as the program flushes its output): a whole "CRIA" copy, an "ANX" append
# onto a database of 1,000 records, a tag-list copy and a condition copy, all
# VER=0, and the default run (a progress line per record) on a terminal (a
# pseudo-terminal of 80 x 25, bench/pty_run.c), into a file and into a pipe.
# Each is printed as a ratio to cp + sync. Then it counts the system calls
# per copied record (strace -c -f), measures the peak resident memory
# (/usr/bin/time -v), and checks every block read and stored against the
# targets (the program's block trace, bench/io_check.pl). It prints each
# target met or missed; exit code 1 when one is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
records=${1:-200000}
runs=${RUNS:-5}
small=${SMALL:-3000}
medium=20000
for tool in strace perl /usr/bin/time cc; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool" >&2; exit 2; }
done

make build >/dev/null
trasbas=${TRASBAS:-$root/build/trasbas}
mkdb=$root/build/trasbas-mkdb
check=$root/bench/io_check.pl
work=$(mktemp -d "${TMPDIR:-/tmp}/trasbas-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/pty_run" "$root/bench/pty_run.c" -lutil
pty=$work/pty_run
cd "$work"

"$mkdb" --generate "$records" --seed 1 IN >/dev/null
"$mkdb" --generate "$medium" --seed 1 MID >/dev/null
"$mkdb" --generate 1000 --seed 2 BASE >/dev/null
"$mkdb" --generate "$small" --seed 1 SMALL >/dev/null
: >keys.none  # standard input: a file without keys
# The inputs just made are still being written to the disk: let that end
# before anything is timed.
sync

condition="CND=[V69]:['HEALTH']@:"
tags="TAG=10,24,69"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }'; }
# MFNs assigned in a database: its NXTMFN - 1.
assigned() { perl -e 'open(F, "<:raw", $ARGV[0]) or die; read(F, $b, 8); print unpack("x4 l<", $b) - 1' "$1.MST"; }

# time_runs PREPARE COMMAND: the median in milliseconds of $runs runs of the
# shell command COMMAND, each after PREPARE (not timed).
time_runs() {
  local prepare=$1 command=$2
  for ((i = 0; i < runs; i++)); do
    eval "$prepare"
    local t0 t1
    t0=$(now_ms)
    eval "$command"
    t1=$(now_ms)
    echo $((t1 - t0))
  done | median
}

fresh='rm -f OUT.MST OUT.XRF'
onto_base='cp BASE.MST OUT.MST && cp BASE.XRF OUT.XRF'
declare -A ms copied

# measure SIZE: every kind of run on input SIZE (IN or MID).
measure() {
  local db=$1
  ms[$db,cp]=$(time_runs 'rm -rf copy && mkdir copy' "cp $db.MST $db.XRF copy/ && sync copy/$db.MST copy/$db.XRF")
  ms[$db,whole]=$(time_runs "$fresh" "\"$trasbas\" $db OUT CRIA VER=0 <keys.none >/dev/null")
  copied[$db,whole]=$(assigned OUT)
  ms[$db,append]=$(time_runs "$onto_base" "\"$trasbas\" $db OUT ANX VER=0 <keys.none >/dev/null")
  copied[$db,append]=$(( $(assigned OUT) - 1000 ))
  ms[$db,tags]=$(time_runs "$fresh" "\"$trasbas\" $db OUT CRIA VER=0 \"$tags\" <keys.none >/dev/null")
  copied[$db,tags]=$(assigned OUT)
  ms[$db,condition]=$(time_runs "$fresh" "\"$trasbas\" $db OUT CRIA VER=0 \"$condition\" <keys.none >/dev/null")
  copied[$db,condition]=$(assigned OUT)
  ms[$db,terminal]=$(time_runs "$fresh" "\"$pty\" \"$trasbas\" $db OUT CRIA >/dev/null")
  copied[$db,terminal]=$(assigned OUT)
  ms[$db,file]=$(time_runs "$fresh; rm -f lines.txt" "\"$trasbas\" $db OUT CRIA <keys.none >lines.txt")
  copied[$db,file]=$(assigned OUT)
  ms[$db,pipe]=$(time_runs "$fresh" "\"$trasbas\" $db OUT CRIA <keys.none | cat >/dev/null")
  copied[$db,pipe]=$(assigned OUT)
}

echo "TRASBAS benchmark: $medium and $records records ($(du -m MID.MST | cut -f1) and $(du -m IN.MST | cut -f1) MiB master files), $runs runs each, median"
echo "$(uname -sr), $(nproc) processors; files in $(df -P . | awk 'NR == 2 { print $1 }') ($(df -PT . | awk 'NR == 2 { print $2 }'))"
echo
measure MID
measure IN

kinds=(whole append tags condition terminal file pipe)
declare -A label=(
  [whole]="CRIA whole copy, VER=0"
  [append]="ANX append onto 1,000 records, VER=0"
  [tags]="CRIA $tags, VER=0"
  [condition]="CRIA $condition, VER=0"
  [terminal]="CRIA, VER=1 on an 80x25 terminal"
  [file]="CRIA, VER=1, stdout a file"
  [pipe]="CRIA, VER=1, stdout a pipe"
)
declare -A limit=([whole]=1.2 [append]=1.5 [tags]=1.5 [condition]=1.0 [terminal]=2.5 [file]=1.5 [pipe]=1.5)
printf '%-44s %9s %6s %9s %6s %9s\n' "run" "$medium" "x" "$records" "x" "copied"
printf '%-44s %9s %6s %9s %6s %9s\n' "" "ms" "cp+sync" "ms" "cp+sync" ""
printf '%-44s %9d %6s %9d %6s %9s\n' "cp MST + XRF, then sync of the copies" "${ms[MID,cp]}" "1.00" "${ms[IN,cp]}" "1.00" "-"
for k in "${kinds[@]}"; do
  printf '%-44s %9d %6s %9d %6s %9d\n' "${label[$k]}" \
    "${ms[MID,$k]}" "$(ratio "${ms[MID,$k]}" "${ms[MID,cp]}")" \
    "${ms[IN,$k]}" "$(ratio "${ms[IN,$k]}" "${ms[IN,cp]}")" "${copied[IN,$k]}"
done

echo
echo "System calls per copied record (strace -c -f, $records records, CRIA whole copy):"
declare -A calls
count_calls() {
  local name=$1 log=$2
  local total
  total=$(awk '$NF == "total" { print $4 }' "$log")
  calls[$name]=$(awk -v t="$total" -v n="$(assigned OUT)" 'BEGIN { printf "%.4f", t / n }')
  printf '  %-40s %8d calls  %7s per record;' "$name" "$total" "${calls[$name]}"
  awk '$NF ~ /^(pwrite64|pread64|write|poll|read|mmap|munmap|fallocate|sync_file_range|fsync)$/ {
         printf " %s %d", $NF, $4 }
       END { print "" }' "$log"
}
rm -f OUT.MST OUT.XRF
strace -c -f -o calls-file.txt "$trasbas" IN OUT CRIA VER=0 <keys.none >/dev/null
count_calls "VER=0, stdin a file" calls-file.txt
rm -f OUT.MST OUT.XRF
"$pty" strace -c -f -o calls-tty0.txt "$trasbas" IN OUT CRIA VER=0 >/dev/null
count_calls "VER=0, on a terminal" calls-tty0.txt
rm -f OUT.MST OUT.XRF
"$pty" strace -c -f -o calls-tty.txt "$trasbas" IN OUT CRIA >/dev/null
count_calls "VER=1 (default), on a terminal" calls-tty.txt

echo
echo "Peak resident memory (/usr/bin/time -v, CRIA whole copy):"
rss() {
  rm -f OUT.MST OUT.XRF
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident set size/ { print $NF }'
}
rss_mid=$(rss "$trasbas" MID OUT CRIA VER=0 </dev/null)
rss_big=$(rss "$trasbas" IN OUT CRIA VER=0 </dev/null)
rss_tty=$(rss "$pty" "$trasbas" IN OUT CRIA)
echo "  VER=0: $medium records $rss_mid KiB, $records records $rss_big KiB; VER=1 on a terminal, $records records: $rss_tty KiB"

echo
echo "Block traffic of each kind of run ($small records; block trace, bench/io_check.pl):"
missed=0
traced=1
io_run() {
  local name=$1 prepare=$2 first=$3
  shift 3
  eval "$prepare"
  rm -f blocks.log
  TRASBAS_BLOCK_TRACE=$work/blocks.log strace -f -y -e trace=lseek,fsync,fdatasync,msync -o io.log "$@" </dev/null >/dev/null
  if [ ! -s blocks.log ]; then
    echo "  $name: the program keeps no block trace"
    traced=0
    return
  fi
  local result
  if result=$(perl "$check" blocks.log io.log "$work/SMALL" "$work/SOUT" "$first"); then :; else missed=1; fi
  echo "  $name: $(echo "$result" | awk '
    $1 == "records" { r = $2 } $1 == "output_writes_per_record" { w = $2 }
    $1 == "output_stores" { st = $2 } $1 == "output_pwrites" { pw = $2 }
    $1 == "output_rereads" { rr = $2 } $1 == "input_reads" { ir = $2 } $1 == "input_blocks" { ib = $2 }
    $1 == "input_read_calls" { ic = $2 } $1 == "fsyncs" { fs = $2 } $1 == "lseeks" { ls = $2 }
    END { printf "%d records, %.2f blocks stored each (%d stored or gathered, %d written), %d output re-reads, %d input blocks read of %d in %d calls, %d seeks, %d fsyncs", r, w, st, pw, rr, ir, ib, ic, ls, fs }')"
  echo "$result" | grep '^target' | sed 's/^/    /'
}
io_run "CRIA whole copy" 'rm -f SOUT.MST SOUT.XRF' 1 "$trasbas" SMALL SOUT CRIA VER=0
io_run "ANX append" 'cp BASE.MST SOUT.MST && cp BASE.XRF SOUT.XRF' 1001 "$trasbas" SMALL SOUT ANX VER=0
io_run "tag list" 'rm -f SOUT.MST SOUT.XRF' 1 "$trasbas" SMALL SOUT CRIA VER=0 "$tags"
io_run "condition" 'rm -f SOUT.MST SOUT.XRF' 1 "$trasbas" SMALL SOUT CRIA VER=0 "$condition"

echo
echo "Targets ($records records):"
target() {  # target NAME MET DETAIL
  if [ "$2" = 1 ]; then echo "  met     $1 ($3)"; else echo "  MISSED  $1 ($3)"; missed=1; fi
}
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? 1 : 0 }'; }
for k in "${kinds[@]}"; do
  r=$(ratio "${ms[IN,$k]}" "${ms[IN,cp]}")
  target "${label[$k]}: at most ${limit[$k]} x (cp + sync)" "$(at_most "$r" "${limit[$k]}")" "$r x"
done
target "system calls per record, VER=0, stdin a file: at most 0.1" "$(at_most "${calls[VER=0, stdin a file]}" 0.1)" "${calls[VER=0, stdin a file]}"
target "system calls per record, VER=0, on a terminal: at most 0.1" "$(at_most "${calls[VER=0, on a terminal]}" 0.1)" "${calls[VER=0, on a terminal]}"
target "system calls per record, VER=1, on a terminal: at most 0.2" "$(at_most "${calls[VER=1 (default), on a terminal]}" 0.2)" "${calls[VER=1 (default), on a terminal]}"
target "peak resident memory at most 8 MiB" "$(at_most "$(( rss_big > rss_tty ? rss_big : rss_tty ))" 8192)" "$rss_big KiB, $rss_tty KiB on a terminal"
growth=$(( rss_big - rss_mid ))
target "peak resident memory flat from $medium to $records records (within 512 KiB)" "$(at_most "${growth#-}" 512)" "$rss_mid KiB to $rss_big KiB"
per_mid=$(awk -v t="${ms[MID,whole]}" -v n="${copied[MID,whole]}" 'BEGIN { printf "%.2f", 1000 * t / n }')
per_big=$(awk -v t="${ms[IN,whole]}" -v n="${copied[IN,whole]}" 'BEGIN { printf "%.2f", 1000 * t / n }')
target "cost linear in records: us per record at $records at most 1.2 x that at $medium" "$(at_most "$per_big" "$(awk -v a="$per_mid" 'BEGIN { print 1.2 * a }')")" "$per_mid us, $per_big us"
if [ "$traced" = 1 ]; then
  echo "  block traffic: see the targets under each run above"
else
  echo "  block traffic: not checked (no block trace)"
fi
[ "$missed" -eq 0 ] && echo "  all targets met" || echo "  A TARGET IS MISSED"
exit "$missed"
