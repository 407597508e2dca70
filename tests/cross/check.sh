#!/usr/bin/env bash
# The same bytes on other machines: velmor and simulate built statically for
# aarch64, big-endian s390x, riscv64 and ppc64le (run under qemu-user) and for
# 32-bit x86 (SSE2 arithmetic), and the native build under glibc's routines
# for processors without AVX2 and FMA, must print what the native build
# prints: every end-to-end transcript, G on 40 variables from data that
# simulate makes on that machine, and G on two cases. A savefile written here
# restores on s390x and one written there restores here, to the same reports
# and the same bytes saved again.
#   tests/cross/check.sh BUILD    BUILD: the native build folder
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
build=$(realpath "$1")
work=$build/cross
rm -rf "$work"
mkdir -p "$work"
jobs=$(nproc 2>/dev/null || echo 2)

version=$(sed -n 's/^project(velmor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
flags=(-std=c++20 -O2 -ffp-contract=off -fno-fast-math -pthread -I"$src" "-DVELMOR_VERSION=\"$version\"")
core=$(ls base/*.cpp console/*.cpp model/*.cpp network/*.cpp sampler/*.cpp store/*.cpp reports/*.cpp \
          reduction/*.cpp savefile/*.cpp startup/*.cpp search/*.cpp)
# Each target: its name, its compiler and that compiler's own flags.
targets=("aarch64 aarch64-linux-gnu-g++" "i686 i686-linux-gnu-g++ -m32 -msse2 -mfpmath=sse"
         "s390x s390x-linux-gnu-g++" "riscv64 riscv64-linux-gnu-g++"
         "ppc64le powerpc64le-linux-gnu-g++")
for t in "${targets[@]}"; do
  set -- $t
  name=$1 cxx=$2
  shift 2
  mkdir -p "$work/$name/obj"
  for f in $core velmor.cpp tools/simulate/simulate.cpp; do echo "$f"; done |
    xargs -P "$jobs" -I{} sh -c 'o="$0/$(echo {} | tr / _).o"; '"$cxx"' "$@" -c {} -o "$o"' \
      "$work/$name/obj" "${flags[@]}" "$@"
  objs=()
  for o in "$work/$name"/obj/*.o; do
    case $o in */velmor.cpp.o | */tools_simulate_simulate.cpp.o) ;; *) objs+=("$o") ;; esac
  done
  $cxx "${flags[@]}" "$@" -static -o "$work/$name/velmor" "${objs[@]}" "$work/$name/obj/velmor.cpp.o"
  $cxx "${flags[@]}" "$@" -static -o "$work/$name/simulate" "$work/$name/obj/tools_simulate_simulate.cpp.o" \
    "$work/$name/obj/base_crmath.cpp.o" "$work/$name/obj/base_crtables.cpp.o"
done

# The command that runs a program of each kind.
runner() {
  case $1 in
    native) echo "" ;;
    nofma) echo "env GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA" ;;
    aarch64|s390x|riscv64|ppc64le) echo "qemu-$1" ;;
    i686) if "$work/i686/velmor" --version >/dev/null 2>&1; then echo ""; else echo "qemu-i386"; fi ;;
  esac
}

# Where a kind's programs are.
bindir() {
  case $1 in
    native|nofma) echo "$build" ;;
    *) echo "$work/$1" ;;
  esac
}

# One kind: the transcripts in a copy of the tests folder (some write files),
# as ctest runs them from tests/,
# then G on 40 variables. Prints one line per difference.
check() {
  kind=$1
  dir=$work/$kind/tests
  mkdir -p "$dir"
  cp -r "$src/tests/e2e" "$src/tests/data" "$dir/"
  cp -r "$src/data" "$work/$kind/"  # the transcripts name ../data/ too
  run=$(runner "$kind")
  bin=$(bindir "$kind")
  for in in "$dir"/e2e/*.in; do
    n=$(basename "$in" .in)
    want=1
    [ -f "$dir/e2e/$n.rc" ] && want=$(tr -d ' \n' < "$dir/e2e/$n.rc")
    # NAME.args: the command line, one argument a line, as ctest gives it
    args=()
    [ -f "$dir/e2e/$n.args" ] && mapfile -t args < "$dir/e2e/$n.args"
    rc=0
    (cd "$dir" && $run "$bin/velmor" "${args[@]}" < "e2e/$n.in" > "e2e/$n.actual") || rc=$?
    cmp -s "$dir/e2e/$n.out" "$dir/e2e/$n.actual" || echo "$kind: transcript $n differs"
    [ "$rc" = "$want" ] || echo "$kind: transcript $n exit status $rc, not $want"
  done
  $run "$bin/simulate" "$src/tests/memo/net40.mod" 300 40 "$dir/net40.txt"
  rc=0
  (cd "$dir" && $run "$bin/velmor" < "$src/tests/memo/cache.in" > g40.out) || rc=$?
  cmp -s "$src/tests/memo/cache.out" "$dir/g40.out" || echo "$kind: G on 40 variables differs"
  [ "$rc" = 1 ] || echo "$kind: G on 40 variables exit status $rc"
  # Two cases, the fewest velmor takes, where a prior can come out a NaN,
  # whose sign machines leave differently: compared with native below.
  printf '3 2\n1 2 1.5\n2 1 2.5\n' > "$dir/two.txt"
  rc=0
  (cd "$dir" && printf 'two.txt\nG\nh\nl\n> two.sav\nq\n' | $run "$bin/velmor" > two.out) || rc=$?
  [ "$rc" = 1 ] || echo "$kind: G on two cases exit status $rc"
}

# A savefile written natively restores on big-endian s390x and one written
# there restores natively; each side then prints the reports, saves at once,
# samples on with g and saves again, and both sides print and write the same.
roundtrip() {
  for side in native s390x; do
    d=$work/trip/$side
    mkdir -p "$d"
    cp "$src/data/net20.txt" "$d/"
    (cd "$d" && printf 'net20.txt\nG\n> first.sav\nq\n' | $(runner $side) "$(bindir $side)/velmor" > first.out) || true
  done
  cp "$work/trip/native/first.sav" "$work/trip/s390x/in.sav"
  cp "$work/trip/s390x/first.sav" "$work/trip/native/in.sav"
  for side in native s390x; do
    (cd "$work/trip/$side" &&
      printf 'net20.txt\n< in.sav\n> again.sav\nn 1\npm\nh\nl\ng\nn 1\nh\n> more.sav\nq\n' |
        $(runner $side) "$(bindir $side)/velmor" > restore.out) || true
  done
  cd "$work/trip"
  for side in native s390x; do
    grep -q '^Models restored from in.sav$' "$side/restore.out" || echo "savefile: $side did not restore"
  done
  for f in first.out first.sav restore.out again.sav more.sav; do
    cmp -s "native/$f" "s390x/$f" || echo "savefile: $f differs between native and s390x"
  done
}

kinds="native nofma aarch64 i686 s390x riscv64 ppc64le"
for k in $kinds; do check "$k" > "$work/$k.diffs" 2>&1 & done
roundtrip > "$work/trip.diffs" 2>&1 &
wait
for k in $kinds; do
  for f in two.out two.sav; do
    [ -e "$work/native/tests/$f" ] || [ -e "$work/$k/tests/$f" ] || continue
    cmp -s "$work/native/tests/$f" "$work/$k/tests/$f" || echo "$k: G on two cases, $f differs from native"
  done >> "$work/$k.diffs"
done
status=0
for k in $kinds trip; do
  if [ -s "$work/$k.diffs" ]; then cat "$work/$k.diffs"; status=1; fi
done
ntr=$(ls "$src"/tests/e2e/*.in | wc -l)
if [ $status -eq 0 ]; then
  echo "cross: $ntr transcripts, G on 40 variables and on two cases print the same bytes on: $kinds"
  echo "cross: a savefile goes from native to s390x and back with the same bytes"
fi
exit $status
