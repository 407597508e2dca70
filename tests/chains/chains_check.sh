#!/usr/bin/env bash
# velmor-chains with the real velmor on small data files, as ctest runs it:
#
#   chains_check.sh run VELMOR VELMOR_CHAINS WORK
#       seeds: the same seed gives the same savefile, another seed another;
#       the table: every chain's column is what velmor's h prints after
#       restoring that chain's savefile with <, and the pooled and largest
#       differences follow from those; chains stuck apart on near-copies
#       (ch_stuck8.txt) are reported as disagreeing, with exit status 3;
#       refusals (unusable data, a failing chain) name the file or chain
#       and leave nothing behind; chains on a space that grows sample one
#       space, the union of what each grew.
#   chains_check.sh parallel VELMOR VELMOR_CHAINS WORK
#       the job list run by GNU parallel merges to the local run's bytes
#       (status 77, skipped, when parallel is not installed).
#   chains_check.sh kills VELMOR VELMOR_CHAINS WORK
#       the chains end with their driver, killed or stopped alone, and a
#       resume typed at once finishes them; a chain that still runs is
#       named, not sampled over; a more stopped half way ends, run again,
#       with chains of one length, keeping a longer savefile it had made;
#       what kills leave is removed, and nothing else.
set -euo pipefail
mode=$1 velmor=$2 chains=$3 work=$4
data=$(cd "$(dirname "$0")/../data" && pwd)
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() { echo "chains_check $mode: $*" >&2; exit 1; }
# Runs velmor-chains, expecting exit status $1; keeps its output in out/err.
expect() {
  local want=$1 rc=0
  shift
  "$chains" "$@" >out 2>err || rc=$?
  [ "$rc" = "$want" ] || { cat out err >&2; fail "velmor-chains $*: exit status $rc, expected $want"; }
}

if [ "$mode" = parallel ]; then
  command -v parallel >/dev/null || { echo "GNU parallel is not installed: skipped"; exit 77; }
  expect 0 run -k 3 -j 3 -o local "$data/gr_garden.csv"
  expect 0 parallel -k 3 -o jobs "$data/gr_garden.csv"
  [ "$(wc -l < jobs/jobs.txt)" -eq 3 ] || fail "jobs.txt should hold one line per chain"
  parallel --will-cite -j 3 < jobs/jobs.txt 2>parallel.err || { cat parallel.err >&2; fail "parallel failed"; }
  expect 0 merge jobs
  for f in arcs.tsv summary.txt chain1.sav chain2.sav chain3.sav $(cd local && ls scatter.*); do
    cmp "local/$f" "jobs/$f" || fail "$f from the parallel job list differs from the local run's"
  done
  # on a space that grows, run twice: the chains that finish growing at once
  # write the same shared space
  net=$(cd "$(dirname "$0")/../../data" && pwd)/net20.txt
  expect 3 run -k 3 -j 3 -o growlocal --space auto:2 --runsize 40 --plot none "$net"
  expect 0 parallel -k 3 -o growjobs --space auto:2 --runsize 40 "$net"
  for pass in 1 2; do
    parallel --will-cite -j 3 < growjobs/jobs.txt 2>parallel.err || { cat parallel.err >&2; fail "parallel failed"; }
  done
  expect 3 merge --plot none growjobs
  for f in shared.space arcs.tsv summary.txt chain1.sav chain2.sav chain3.sav; do
    cmp "growlocal/$f" "growjobs/$f" || fail "$f from the job list run twice differs from the local run's"
  done
  exit 0
fi

if [ "$mode" = kills ]; then
  # velmor as the chains run it, noting each process.
  printf '#!/bin/sh\necho $$ >> "%s/pids"\nexec "%s" "$@"\n' "$work" "$velmor" > counted
  chmod +x counted
  started() {  # waits for $1 velmors to start
    for _ in $(seq 400); do
      [ -f pids ] && [ "$(wc -l < pids)" -ge "$1" ] && return 0
      sleep 0.025
    done
    fail "the chains did not start"
  }
  alive() {  # the noted velmors still running in this folder (a zombie has ended)
    local p s
    for p in $(cat pids); do
      s=$(cut -d' ' -f3 "/proc/$p/stat" 2>/dev/null) || continue
      [ "$s" != Z ] && [[ "$(readlink "/proc/$p/cwd" 2>/dev/null)" == "$work"/* ]] && echo "$p"
    done
    return 0
  }
  gone() {  # gives them a second to end
    local left
    for _ in $(seq 40); do
      [ -z "$(alive)" ] && return 0
      sleep 0.025
    done
    left=$(alive)
    kill $left 2>/dev/null || true
    fail "$1: velmor $left outlived its driver"
  }
  dead=2147483646  # no process has a pid so high
  driver='' job=''  # while they run, for a check that fails meanwhile
  trap 'kill $driver $job 2>/dev/null || true' EXIT
  long=(--velmor ./counted --runsize 150000 --plot none)

  # Killed outright or stopped alone, the driver takes its chains along; a
  # stopped one says what is left, ends by the signal and leaves nothing of
  # its own; the resume typed at once runs the chains again.
  for sig in KILL TERM HUP; do
    rm -f pids
    "$chains" run -k 3 -j 2 -o $sig "${long[@]}" "$data/gr_garden.csv" >out 2>err &
    driver=$!
    started 2
    rc=0
    kill -$sig $driver
    wait $driver 2>/dev/null || rc=$?
    driver=''
    gone "SIG$sig"
    [ $sig = KILL ] && continue
    [ "$rc" = $((128 + $(kill -l $sig))) ] || fail "the driver stopped by SIG$sig ended with status $rc"
    grep -qx "velmor-chains: stopped by SIG$sig; chains 1, 2, 3 did not finish: the same command again finishes them" err ||
      fail "the stop by SIG$sig: $(cat err)"
    [ "$(ls $sig | tr '\n' ' ')" = "chain1.log chain2.log chains.plan data.names data.txt " ] ||
      fail "the run stopped by SIG$sig left $(ls $sig | tr '\n' ' ')"
  done
  expect 0 run -k 3 -j 3 -o KILL "${long[@]}" "$data/gr_garden.csv"
  grep -q "KILL holds an earlier run of these chains: none kept; running chains 1, 2, 3" err || fail "the resume: $(cat err)"
  ls KILL | grep -q '\.lock\|\.tmp' && fail "the resume left $(ls KILL | tr '\n' ' ')"

  # A chain still running is named by a resume, which runs nothing; its
  # job, stopped alone, stops its velmor.
  expect 0 parallel -k 2 -o jobs --runsize 3000000 "$data/gr_garden.csv"
  rm -f pids
  "$chains" chain -o jobs --velmor ./counted 2 >out 2>job.err &
  job=$!
  started 1
  expect 1 run -k 2 -o jobs --runsize 3000000 --plot none "$data/gr_garden.csv"
  grep -qx "velmor-chains: chain 2 of jobs is still running (process $(cat pids)): let it finish or stop it, then run again; nothing run" err ||
    fail "a resume beside a running chain: $(cat err)"
  [ ! -e jobs/chain1.log ] || fail "the refused resume ran chain 1"
  rc=0
  kill -TERM $job
  wait $job 2>/dev/null || rc=$?
  job=''
  gone "a job's chain stopped by SIGTERM"
  [ "$rc" = 143 ] && grep -qx "velmor-chains: stopped by SIGTERM; chain 2 did not finish" job.err ||
    fail "the stopped job ended with status $rc: $(cat job.err)"

  # A more stopped half way (chain 2 held at its start until then) and run
  # again samples only the chains it had not lengthened: every chain one
  # run longer, none two.
  printf '#!/bin/sh\ncase " $* " in *" --seed 2 "*) while [ ! -e "%s/go" ]; do sleep 0.02; done ;; esac\nexec "%s" "$@"\n' \
    "$work" "$velmor" > gated
  chmod +x gated
  expect 0 run -k 3 -j 3 -o longer --runsize 50000 --plot none "$data/gr_garden.csv"
  "$chains" more -j 1 --velmor ./gated --plot none longer >out 2>more.err &
  driver=$!
  for _ in $(seq 1000); do grep -q "chain 1 of 3 finished" more.err && break; sleep 0.01; done
  kill -KILL $driver
  wait $driver 2>/dev/null || true
  driver=''
  touch go
  cp longer/chain1.sav chain1.longer
  expect 0 more --plot none longer
  grep -q "longer holds a more that was stopped: chain 1 sampled longer; sampling chains 2, 3" err ||
    fail "the more again: $(cat err)"
  grep -q "^Sampling steps: 20000000 each; seeds 1 to 3$" out || fail "the chains are not of one length: $(cat out)"
  cmp chain1.longer longer/chain1.sav || fail "chain 1 was sampled longer twice"

  # A more stopped once velmor had saved chain 2 longer (saved), or between
  # putting that in place and its record (renamed): the next more keeps it
  # and samples only chain 1, to the bytes of a whole more.
  expect 0 run -k 2 -o base --plot none "$data/gr_garden.csv"
  cp -r base whole
  expect 0 more --plot none whole
  for state in saved renamed; do
    cp -r base $state
    { echo "velmor-chains more"; for k in 1 2; do echo "chain $k $(sed -n 's/^save //p' base/chain$k.done)"; done; } > $state/chains.more
    cp whole/chain2.log $state/
    if [ $state = saved ]; then
      cp whole/chain2.sav $state/chain2.more.sav
    else
      cp whole/chain2.sav $state/
      cp whole/chain2.done $state/chain2.done.tmp$dead-0
    fi
    expect 0 more --plot none $state
    grep -q "chain 2's .* put in place" err && grep -q "holds a more that was stopped: chain 2 sampled longer; sampling chain 1$" err ||
      fail "$state: $(cat err)"
    for f in chain1.sav chain2.sav chain1.done chain2.done arcs.tsv summary.txt; do
      cmp whole/$f $state/$f || fail "$state: $f differs from the whole more's"
    done
    [ ! -e $state/chains.more ] || fail "$state: the finished more left its journal"
  done

  # What kills leave, and only that, goes at the next merge: velmor's
  # temporaries of a save, a longer savefile never vouched for, this
  # program's temporaries whose writer is gone, locks nobody holds.
  cp -r base left
  ours="chain1.sav.tmpAb3xY9 chain2.more.sav.tmpQ0q0q0 chain2.more.sav arcs.tsv.tmp$dead-0 chain1.done.tmp$dead-1 chain2.lock chains.lock"
  theirs="arcs.tsv.tmp$$-0 notes.txt.tmp$dead-0 chain1.sav.tmpAb3xY chain01.sav.tmpAb3xY9 chain1.sav.bak"
  (cd left && touch $ours $theirs)
  expect 0 merge --plot none left
  grep -q "removed from left what a stopped run left: " err || fail "the merge says nothing of what it removed: $(cat err)"
  diff <(ls left) <( (ls base; printf '%s\n' $theirs) | sort) || fail "the merge removed other files, or not these"
  exit 0
fi

# Seeds: chain 2 of seed 7 is chain 1 of seed 8; chains 1 and 2 differ.
expect 0 run -k 3 --seed 7 -o a "$data/gr_garden.csv"
cmp out a/summary.txt || fail "the summary printed is not summary.txt"
expect 0 run -k 1 --seed 8 -o b --plot none "$data/gr_garden.csv"
cmp a/chain2.sav b/chain1.sav || fail "the same seed gave different savefiles"
if cmp -s a/chain1.sav a/chain2.sav; then fail "seeds 7 and 8 gave the same savefile"; fi
grep -qx "seed 8" a/chain2.done || fail "chain2.done does not record seed 8"
grep -q "the chains agree" a/summary.txt || fail "the garden chains should agree"

# The table against velmor's own h of each restored savefile.
for k in 1 2 3; do
  printf 'data.txt\n<\nchain%d.sav\nh\nq\n' "$k" > a/h.in
  (cd a && "$velmor" --seed $((6 + k)) < h.in > h$k.out) || [ $? -eq 1 ] || fail "velmor on chain$k.sav"
done
rm a/h.in
# Percentages in tenths of a point: each h cell is the chain's value rounded,
# so K * pooled lies within K tenths of the sum of the chains' cells, and the
# largest difference within one tenth of that of the cells.
rows=$(($(wc -l < a/arcs.tsv) - 1))
nv=$(wc -l < a/data.names)
[ "$rows" -eq $((nv * (nv - 1))) ] || fail "arcs.tsv has $rows rows for $nv variables"
awk -F'\t' -v nv="$nv" -v k=3 '
  function tenths(s) { return int(s * 10 + 0.5) }
  FILENAME ~ /h[0-9]+\.out$/ {
    if (FNR == 1) { f++; on = 0; n = 0 }
    if ($0 ~ /based on/) { on = 1; next }
    if (!on || n >= nv * (nv + 1)) next
    m = split($0, w, /[ \t]+/)
    for (c = 1; c <= m; c++) if (w[c] != "") h[f, n++] = w[c]
    next
  }
  FNR == 1 { next }
  {
    p = int(r / (nv - 1)); q = r % (nv - 1); if (q >= p) q++; r++
    sum = 0; lo = 1e9; hi = -1
    for (c = 1; c <= k; c++) {
      cell = h[c, p * (nv + 1) + 1 + q]
      if (($(2 + c) "") != (cell "")) { printf "%s -> %s: chain%d %s, h says %s\n", $1, $2, c, $(2 + c), cell; bad++ }
      t = tenths(cell); sum += t; if (t < lo) lo = t; if (t > hi) hi = t
    }
    d = k * tenths($(k + 3)) - sum
    if (d < -k || d > k) { printf "%s -> %s: pooled %s, chains %d tenths in all\n", $1, $2, $(k + 3), sum; bad++ }
    d = tenths($(k + 4)) - (hi - lo)
    if (d < -1 || d > 1) { printf "%s -> %s: maxdiff %s, chains %d to %d tenths\n", $1, $2, $(k + 4), lo, hi; bad++ }
  }
  END { exit bad > 0 }' a/h1.out a/h2.out a/h3.out a/arcs.tsv || fail "arcs.tsv does not follow the chains' own h tables"

# Chains stuck apart: disagreement, then agreement under a threshold of 100.
expect 3 run -k 2 -o stuck --plot none "$data/ch_stuck8.txt"
grep -q "the chains DISAGREE" stuck/summary.txt || fail "the stuck chains are not reported as disagreeing"
awk -F'\t' 'NR > 1 && $6 > 10 { n++ } END { exit n == 0 }' stuck/arcs.tsv || fail "no arc of the stuck chains differs by 10 points"
expect 0 merge --threshold 100 --plot none stuck
grep -q "the chains agree" stuck/summary.txt || fail "a threshold of 100 should make the chains agree"

# The plot: gnuplot's SVG with every chain, or without gnuplot a note and
# the table and summary all the same.
if command -v gnuplot >/dev/null; then
  grep -q "<svg" a/scatter.svg && grep -q "chain 3" a/scatter.svg || fail "a/scatter.svg is not the chains' plot"
else
  echo "gnuplot is not installed: the drawing is not checked"
fi
mkdir nobin
rm stuck/arcs.tsv stuck/summary.txt
PATH=$work/nobin expect 3 merge stuck
grep -q "gnuplot is not installed" err || fail "a merge without gnuplot does not say so: $(cat err)"
[ -f stuck/arcs.tsv ] && [ -f stuck/summary.txt ] && [ ! -e stuck/scatter.svg ] ||
  fail "a merge without gnuplot should write the table and the summary only"

# Refusals: a message naming the file or chain, and nothing left behind.
printf '3 4\n1 2 3\n4 5 6\n' > short.txt
expect 1 run -o short short.txt
grep -q "short.txt holds only 6 of 12 values" err || fail "unusable data: $(cat err)"
[ ! -e short ] || fail "a refused data file left the folder short"
printf '#!/bin/sh\necho "@@@ Keep empty, numkept 0"\nexit 3\n' > broken
chmod +x broken
expect 1 run -k 2 -o failed --velmor ./broken "$data/gr_garden.csv"
grep -q "chain 1 failed: velmor ended with exit status 3 (its last words: \"@@@ Keep empty" err ||
  fail "a failing chain: $(cat err)"
[ ! -e failed/arcs.tsv ] && [ ! -e failed/chain1.done ] || fail "a failed chain left a record or a merge"
expect 1 run -o a "$data/gr_garden.csv"
grep -q "a holds a run made with --seed 7, not 1; give another -o DIR, or --force" err ||
  fail "a run of other settings was not refused by name: $(cat err)"

# Resume: an interrupted run (chain 2 never saved, chain 3 without a record)
# finishes only those, to the bytes of a whole run; the folder's seed is kept
# by a chain run alone, and merge names the chains that are missing.
expect 0 run -k 3 --seed 100 -o whole --plot none "$data/gr_garden.csv"
expect 0 parallel -k 3 --seed 100 -o part "$data/gr_garden.csv"
expect 0 chain -o part 2
grep -qx "seed 101" part/chain2.done || fail "chain 2 of a folder of seed 100 did not run with seed 101"
cmp whole/chain2.sav part/chain2.sav || fail "chain 2 alone differs from chain 2 of the whole run"
expect 1 merge --plot none part
grep -q "holds 1 of the 3 chains asked for: no record of chains 1, 3 (not run, or not finished)" err ||
  fail "an incomplete folder was merged: $(cat err)"
[ ! -e part/summary.txt ] || fail "a refused merge wrote a summary"
expect 0 merge --partial --plot none part
grep -q "^Partial: merged 1 of 3 chains; no record of chains 1, 3$" out || fail "the partial merge: $(cat out)"
if grep -q "the chains agree" out; then fail "one chain was said to agree"; fi
expect 2 chain -o part --seed 7 3
grep -q "the chains of part run from seed 100, not --seed 7" err || fail "a chain against the folder's seed: $(cat err)"
cp whole/chain1.sav part/chain1.sav  # a savefile without a record: run again
expect 0 run -k 3 --seed 100 -o part --plot none "$data/gr_garden.csv"
grep -q "part holds an earlier run of these chains: chain 2 kept; running chains 1, 3" err ||
  fail "the resumed run does not say what it keeps: $(cat err)"
for f in arcs.tsv summary.txt chain1.sav chain2.sav chain3.sav; do
  cmp "whole/$f" "part/$f" || fail "$f of the resumed run differs from the whole run's"
done
expect 0 run -k 3 --seed 100 -o part --resume --plot none "$data/gr_garden.csv"
grep -q "all kept" err || fail "a finished run resumed: $(cat err)"
# More chains join a run, which keeps its chains and then holds the bytes of
# a whole run of them all; a plan stopped before they ran asks for all of
# them. Fewer chains are refused by name.
expect 1 run -k 2 --seed 100 -o part "$data/gr_garden.csv"
grep -q "part holds a run made with -k 3, not 2" err || fail "fewer chains: $(cat err)"
cp -r part added
expect 0 run -k 5 --seed 100 -o five --plot none "$data/gr_garden.csv"
expect 0 run -k 5 --seed 100 -o added --plot none "$data/gr_garden.csv"
grep -q "added holds an earlier run of these chains: chains 1, 2, 3 kept; running chains 4, 5" err ||
  fail "adding chains: $(cat err)"
for f in chains.plan arcs.tsv summary.txt chain1.sav chain4.sav chain5.sav; do
  cmp "five/$f" "added/$f" || fail "$f of the run with chains added differs from a whole run's"
done
cmp part/chain1.sav added/chain1.sav || fail "adding chains sampled chain 1 again"
printf '#!/bin/sh\nexit 1\n' > broken6
chmod +x broken6
expect 1 run -k 6 --seed 100 -o added --velmor ./broken6 --plot none "$data/gr_garden.csv"
grep -qx "chains 6" added/chains.plan || fail "the plan does not ask for the chain added: $(cat added/chains.plan)"
expect 1 merge --plot none added
grep -q "holds 5 of the 6 chains asked for: no record of chain 6" err || fail "a merge missing the added chain: $(cat err)"
expect 1 run --resume -o nothing "$data/gr_garden.csv"
grep -q "no folder nothing to resume" err || fail "resuming nothing: $(cat err)"

# Sampling longer: each chain's savefile is what velmor itself saves after
# restoring it and sampling once more with g, and the merge pools those.
expect 0 more --plot none whole
grep -q "^Sampling steps: 400000 each; seeds 100 to 102$" whole/summary.txt ||
  fail "more did not lengthen the chains: $(cat whole/summary.txt)"
printf 'data.txt\n<\nchain2.sav\ng\n>\nhand.sav\nq\n' > part/more.in
(cd part && "$velmor" --seed 101 < more.in > more.out) || [ $? -eq 1 ] || fail "velmor sampling chain 2 longer"
cmp part/hand.sav whole/chain2.sav || fail "more's chain 2 is not velmor's own g after restoring it"
rm whole/chain3.done
expect 1 more whole
grep -q "whole has no record of chain 3; finish them first with velmor-chains run" err || fail "more on a gap: $(cat err)"

# The space and run size reach every chain's velmor (run, more, a job's
# chain), a space file as the folder's copy; the plan holds them, so a
# resume or more with others is refused by name; a bad space file is refused
# before anything runs.
printf '#!/bin/sh\necho "$*" >> "%s/args.log"\nexec "%s" "$@"\n' "$work" "$velmor" > logged
chmod +x logged
printf '1 2\n2 3\n\n5 6\n' > pairs.txt
expect 0 run -k 2 -o sp --velmor ./logged --threads 0 --space pairs.txt --runsize 500 --plot none "$data/gr_garden.csv"
cmp pairs.txt sp/space.txt || fail "the space file was not copied into the folder"
grep -q "Search space: " sp/chain1.log || fail "the chains did not sample on the space: $(cat sp/chain1.log)"
expect 0 more --velmor ./logged --threads 0 --plot none sp
# --threads is kept for old scripts: said to be unused, never handed on
grep -q "^velmor-chains: --threads is no longer used" err || fail "more --threads: no note: $(cat err)"
expect 1 run -k 2 -o sp --space auto --runsize 500 "$data/gr_garden.csv"
grep -q "sp holds a run made with a space file, not --space auto; give another -o DIR" err || fail "resume, other space: $(cat err)"
expect 1 run -k 2 -o sp --space pairs.txt "$data/gr_garden.csv"
grep -q "sp holds a run made with --runsize 500, not the default" err || fail "resume, other run size: $(cat err)"
expect 2 more --runsize 60 sp
grep -q "the chains of sp were made with --runsize 500, not --runsize 60" err || fail "more, other run size: $(cat err)"
expect 0 parallel -k 2 -o spjobs --space auto:3 "$data/gr_garden.csv"
if grep -q -- --space spjobs/jobs.txt; then fail "the job lines carry the space, not the folder"; fi
expect 0 chain --velmor ./logged -o spjobs 2
expect 2 chain --velmor ./logged -o spjobs --space auto 1
grep -q "the chains of spjobs were made with --space auto:3, not --space auto" err || fail "chain, other space: $(cat err)"
printf -- '--seed 1 --space-join shared.space --runsize 500\n--seed 2 --space-join shared.space --runsize 500\n' > want.log
cat want.log want.log > want2.log
printf -- '--seed %d --space-out chain%d.space.part --space space.txt --runsize 500\n' 1 1 2 2 >> want2.log
printf -- '--seed 2 --space-out chain2.space.part --space auto:3\n' >> want2.log
sort args.log | cmp - <(sort want2.log) || fail "the chains' velmor was given: $(cat args.log)"
printf '1 2\n3 3\n' > self.txt
expect 1 run -o spbad --velmor ./logged --space self.txt "$data/gr_garden.csv"
grep -q "the space file self.txt: line 2 pairs variable 3 with itself; nothing written" err || fail "bad space file: $(cat err)"
printf '1 7\n' > far.txt
expect 1 run -o spbad --space far.txt "$data/gr_garden.csv"
grep -q "the space file far.txt: line 1: variables are numbered 1 to 6" err || fail "space file out of range: $(cat err)"
[ ! -e spbad ] && [ "$(wc -l < args.log)" -eq 7 ] || fail "a refused space file ran something"

# Chains on a space that grows share one: on 2 partners a variable and short
# runs, net20's chains grow different spaces, so each is grown first, then
# all sample again on their union, which every savefile carries, also after
# more; a job list run twice (grow, then sample) gives the same chains.
net=$(cd "$(dirname "$0")/../../data" && pwd)/net20.txt
# the space a savefile carries, as velmor samples on it after restoring it
carried() {
  printf 'data.txt\n<\n%s\ng\nq\n' "$2" > "$1/carry.in"
  (cd "$1" && "$velmor" --space-fixed --space-out carried.space < carry.in > carry.out) || [ $? -eq 1 ] ||
    fail "velmor restoring $1/$2"
  cmp "$1/carried.space" "$1/shared.space" || fail "$1/$2 does not carry the shared space"
}
expect 3 run -k 2 -o grown --space auto:2 --runsize 40 --plot none "$net"
if cmp -s grown/chain1.space grown/chain2.space; then fail "the chains grew the same space: no test"; fi
sort -u -k1,1n -k2,2n grown/chain1.space grown/chain2.space | cmp - grown/shared.space ||
  fail "shared.space is not the union of the chains' spaces"
for k in 1 2; do carried grown chain$k.sav; done
expect 3 more --plot none grown
for k in 1 2; do carried grown chain$k.sav; done
mv grown/shared.space grown/kept.space
expect 1 merge grown
grep -q "grown has no shared.space, the space its chains share" err || fail "merge without the shared space: $(cat err)"
printf '1 2\n2 x\n' > grown/shared.space
expect 1 merge grown
grep -q "grown/shared.space is damaged: line 2 is not a pair" err || fail "merge on a damaged shared space: $(cat err)"
rm grown/shared.space
expect 0 parallel -k 2 -o growjobs --space auto:2 --runsize 40 "$net"
grep -q "Run them twice" out || fail "the job list does not say to run it twice: $(cat out)"
sh growjobs/jobs.txt 2>/dev/null && [ ! -e growjobs/chain1.sav ] || fail "the first pass sampled"
sh growjobs/jobs.txt 2>/dev/null
expect 3 merge --plot none growjobs
expect 3 run -k 2 -o grown --force --space auto:2 --runsize 40 --plot none "$net"
for f in shared.space arcs.tsv chain1.sav chain2.sav; do
  cmp "grown/$f" "growjobs/$f" || fail "$f from the job list run twice differs from the local run's"
done
# stopped while growing, after chain 1 grew: run again finishes it alike
rm grown/chain2.space grown/chain2.grow.sav grown/shared.space grown/chain?.sav grown/chain?.done
expect 3 run -k 2 -o grown --space auto:2 --runsize 40 --plot none "$net"
grep -q "growing the search space of 1 chain " err || fail "the resumed run grew again what was grown: $(cat err)"
cmp grown/arcs.tsv growjobs/arcs.tsv || fail "the resumed run differs"
# chains that share the space they grew take no more: theirs would differ
expect 1 run -k 3 -o grown --space auto:2 --runsize 40 --plot none "$net"
grep -q "the 2 chains of grown sample the space they grew together, which more chains cannot join" err ||
  fail "chains added to a grown space: $(cat err)"
grep -qx "chains 2" grown/chains.plan || fail "a refused run changed the plan"

# Slurm job files in a folder whose path has a blank: the output is named
# relative to the folder, and the job is submitted from inside it.
mkdir "my projects"
expect 0 slurm -k 2 -o "my projects/array" "$data/gr_garden.csv"
grep -qx "#SBATCH --output=slurm-%A_%a.out" "my projects/array/chains.sbatch" || fail "the job file names its output by path"
grep -q "^  cd '$work/my projects/array' && sbatch chains.sbatch$" out || fail "how to submit: $(cat out)"
expect 1 slurm -o "$(printf 'bad\nline')/array" "$data/gr_garden.csv"
grep -q 'its part "bad\\nline" holds a line break' err || fail "the refusal names no part: $(cat err)"
