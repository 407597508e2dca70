#!/bin/sh
# Checks a manual page against its program, so that neither drifts:
#   man_check.sh PROGRAM PAGE
# PROGRAM --help must exit 0 and every long option it prints must be
# documented in PAGE (written \-\-option); PROGRAM --version must print
# "NAME VERSION" without reading standard input, with the VERSION the page's
# .TH line carries; man must render PAGE without a warning and find its NAME
# line. A program that is not built is skipped (status 77).
set -u
prog=$1
page=$2
name=$(basename "$prog")
fail=0
bad() {
    echo "$name: $*" >&2
    fail=1
}

if [ ! -x "$prog" ]; then
    echo "$name is not built: skipped"
    exit 77
fi
[ -f "$page" ] || { echo "$name: no page $page" >&2; exit 1; }
command -v man >/dev/null || { echo "man_check: needs man (Debian: man-db)" >&2; exit 1; }

help=$("$prog" --help </dev/null) || bad "--help exits with status $?"
[ -n "$help" ] || bad "--help prints nothing on standard output"
for opt in $(printf '%s\n' "$help" | grep -oE -- '--[A-Za-z0-9][A-Za-z0-9-]*' | sort -u); do
    word=${opt#--}
    # Hyphens inside the name may be written - or \-; the name must end there.
    name_re=$(printf '%s' "$word" | sed 's/-/\\\\?-/g')
    grep -qE "\\\\-\\\\-$name_re([^A-Za-z0-9\\-]|\\\\[^-]|\\\\?\$)" "$page" ||
        bad "$opt (in --help) is not in $page as \\-\\-$word"
done

version=$("$prog" --version </dev/null) || bad "--version exits with status $?"
number=${version#"$name "}
if [ "$version" = "$number" ] || ! printf '%s\n' "$number" | grep -qxE '[0-9]+(\.[0-9]+)*'; then
    bad "--version prints \"$version\", not \"$name VERSION\""
else
    dots=$(printf '%s' "$number" | sed 's/\./\\./g')
    grep -E '^\.TH' "$page" | grep -qE "(^|[^0-9.])$dots([^0-9.]|\$)" ||
        bad "the .TH line of $page does not carry version $number"
fi

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
if ! MANWIDTH=80 man --warnings -l "$page" >"$out" 2>"$err" || [ -s "$err" ]; then
    bad "man --warnings -l $page:"
    cat "$err" >&2
fi
grep -q "$name" "$out" || bad "man renders no text naming $name"
if command -v lexgrog >/dev/null && ! lexgrog "$page" >/dev/null 2>&1; then
    bad "the NAME section of $page cannot be read for whatis (lexgrog)"
fi

[ "$fail" -eq 0 ] && echo "$name: page and program agree"
exit "$fail"
