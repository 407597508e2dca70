#!/usr/bin/env bash
# tools/setup against a fake apt-get: it waits while another apt holds a
# lock, passes the lock timeout and its settings through sudo, and stops at
# once on any other error.
# usage: setup_check.sh SOURCE WORK
set -euo pipefail
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
cd "$work"
fake() { printf '#!/bin/sh\n%s\n' "$2" >"bin/$1"; chmod +x "bin/$1"; }
fake dpkg 'exit 1'  # nothing is installed
fake sleep ':'
fake sudo 'echo sudo >>"$LOG"; exec env -u DEBIAN_FRONTEND "$@"'  # as sudo resets the environment
fake apt-get 'echo "$DEBIAN_FRONTEND $*" >>"$LOG"
n=$(cat "$LOG.locked" 2>/dev/null || echo 0)
if [ "$n" -lt "$LOCKED" ]; then
  echo $((n + 1)) >"$LOG.locked"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7 (apt-get)" >&2
  exit 100
fi
case "$*" in *install*) [ -z "$FAIL" ] || { echo "E: $FAIL" >&2; exit 100; } ;; esac'
fail() { echo "setup_check: $*" >&2; exit 1; }

# uid, how many calls find the lock held, the error after that
run() {
  rm -f log log.locked
  fake id "echo $1"
  set +e
  PATH="$work/bin:$PATH" LOG="$work/log" LOCKED=$2 FAIL=$3 "$src/tools/setup" velmor-test-package 2>err
  status=$?
  set -e
}

run 0 2 ""
[ "$status" -eq 0 ] || fail "lock held twice: exit $status: $(cat err)"
want="noninteractive -o DPkg::Lock::Timeout=600 update -qq
noninteractive -o DPkg::Lock::Timeout=600 update -qq
noninteractive -o DPkg::Lock::Timeout=600 update -qq
noninteractive -o DPkg::Lock::Timeout=600 install -y -qq velmor-test-package"
[ "$(cat log)" = "$want" ] || fail "lock held twice: apt-get was called as"$'\n'"$(cat log)"
grep -q "waiting" err || fail "no word that it waits: $(cat err)"

run 1000 0 ""
[ "$status" -eq 0 ] || fail "not root: exit $status: $(cat err)"
if [ "$(grep -c sudo log)" -ne 2 ] || grep -q '^ ' log; then
  fail "not root: apt-get ran as"$'\n'"$(cat log)"
fi

run 0 0 "Unable to locate package velmor-test-package"
[ "$status" -ne 0 ] || fail "another error: exit 0"
[ "$(grep -c install log)" -eq 1 ] || fail "another error: apt-get was called as"$'\n'"$(cat log)"
grep -q "Unable to locate" err || fail "another error: not shown: $(cat err)"
