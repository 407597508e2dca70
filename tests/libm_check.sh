#!/bin/sh
# No object or program named here calls the C library's log or exp (or their
# relatives): velmor's own crlog and crexp give the same bits everywhere.
# usage: libm_check.sh FILE...   (static libraries or linked programs)
status=0
for f in "$@"; do
  calls=$(nm -u -D "$f" 2>/dev/null; nm -u "$f" 2>/dev/null)
  bad=$(printf '%s\n' "$calls" | awk '{print $NF}' | sed 's/@.*//' | sort -u |
        grep -E '^_*(log|exp|log1p|expm1|log2|log10|exp2|exp10|pow|lgamma|tgamma)(f|l)?(_finite)?$')
  if [ -n "$bad" ]; then
    echo "$f calls $(echo $bad)"
    status=1
  fi
done
[ $status -eq 0 ] && echo "no C library log or exp in $#: $*"
exit $status
