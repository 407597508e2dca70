#!/bin/sh
# The core prints only through say, so that a tool can hold its text back:
# no object of the core library calls the printing that goes to standard
# output, and only state.cpp (where say starts as stdout) names stdout.
# usage: coreprint_check.sh LIBRARY
calls=$(nm -A "$1") || exit 1
bad=$(printf '%s\n' "$calls" | grep -E ' U _*(printf|vprintf|puts|putchar|putchar_unlocked|printf_chk|vprintf_chk)$'
      printf '%s\n' "$calls" | grep -E ' U stdout$' | grep -v ':state\.cpp\.o:')
if [ -n "$bad" ]; then
  printf '%s\n' "$bad" | sed 's/^[^:]*://'
  exit 1
fi
echo "the core prints only through say"
