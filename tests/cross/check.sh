#!/usr/bin/env bash
# The same bytes on other machines: velmor and simulate built statically for
# aarch64 (run under qemu-user) and for 32-bit x86 (SSE2 arithmetic), and the
# native build under glibc's routines for processors without AVX2 and FMA,
# must print what the native build prints: every end-to-end transcript, and G
# on 40 variables from data that simulate makes on that machine.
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
          reduction/*.cpp savefile/*.cpp)
# Each target: its name, its compiler and that compiler's own flags.
targets=("aarch64 aarch64-linux-gnu-g++" "i686 i686-linux-gnu-g++ -m32 -msse2 -mfpmath=sse")
for t in "${targets[@]}"; do
  set -- $t
  name=$1 cxx=$2
  shift 2
  mkdir -p "$work/$name/obj"
  for f in $core velmor.cpp tools/simulate.cpp; do echo "$f"; done |
    xargs -P "$jobs" -I{} sh -c 'o="$0/$(echo {} | tr / _).o"; '"$cxx"' "$@" -c {} -o "$o"' \
      "$work/$name/obj" "${flags[@]}" "$@"
  objs=()
  for o in "$work/$name"/obj/*.o; do
    case $o in */velmor.cpp.o | */tools_simulate.cpp.o) ;; *) objs+=("$o") ;; esac
  done
  $cxx "${flags[@]}" "$@" -static -o "$work/$name/velmor" "${objs[@]}" "$work/$name/obj/velmor.cpp.o"
  $cxx "${flags[@]}" "$@" -static -o "$work/$name/simulate" "$work/$name/obj/tools_simulate.cpp.o" \
    "$work/$name/obj/base_crmath.cpp.o" "$work/$name/obj/base_crtables.cpp.o"
done

# The command that runs a program of each kind.
runner() {
  case $1 in
    native) echo "" ;;
    nofma) echo "env GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA" ;;
    aarch64) echo "qemu-aarch64" ;;
    i686) if "$work/i686/velmor" --version >/dev/null 2>&1; then echo ""; else echo "qemu-i386"; fi ;;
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
  if [ "$kind" = native ] || [ "$kind" = nofma ]; then bin=$build; else bin=$work/$kind; fi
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
}

kinds="native nofma aarch64 i686"
for k in $kinds; do check "$k" > "$work/$k.diffs" 2>&1 & done
wait
status=0
for k in $kinds; do
  if [ -s "$work/$k.diffs" ]; then cat "$work/$k.diffs"; status=1; fi
done
ntr=$(ls "$src"/tests/e2e/*.in | wc -l)
if [ $status -eq 0 ]; then
  echo "cross: $ntr transcripts and G on 40 variables print the same bytes on: $kinds"
fi
exit $status
