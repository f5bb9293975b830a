#!/bin/sh
# lookup-first.sh BINARY SONAME...
#
# The libraries put at the head of BINARY's needed list, so that the dynamic
# linker finds their symbols at once: they must be there, in that order, and
# no other library BINARY loads may define one of their symbols, or moving
# them ahead would change what that symbol binds to.
set -eu
binary=$1
shift
fail() { echo "lookup-first: $*" >&2; exit 1; }

needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
i=1
for soname in "$@"; do
  got=$(printf '%s\n' "$needed" | sed -n "${i}p")
  [ "$got" = "$soname" ] || fail "needed entry $i of $binary is '$got', not $soname"
  i=$((i + 1))
done

libraries=$(ldd "$binary" | awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}')
for soname in "$@"; do
  printf '%s\n' "$libraries" | awk -v s="$soname" '$1 == s {found = 1} END {exit !found}' ||
    fail "$binary does not load $soname"
done
# One line per library and symbol it defines; a symbol of a first library
# that another library defines as well is a clash.
clashes=$(printf '%s\n' "$libraries" | while read -r soname path; do
  nm -D --defined-only "$path" | awk -v l="$soname" 'NF == 3 {sub(/@.*/, "", $3); print $3, l}' | sort -u
done | awk -v first="$*" '
  BEGIN { n = split(first, f, " "); for (i = 1; i <= n; i++) isFirst[f[i]] = 1 }
  {
    by[$1] = by[$1] " " $2
    count[$1]++
    if ($2 in isFirst) { mine[$1] = 1; defines[$2]++ }
  }
  END {
    for (i = 1; i <= n; i++) if (!defines[f[i]]) print f[i] ": defines no symbols"
    for (s in mine) if (count[s] > 1) print s ":" by[s]
  }' | head -n 5)
[ -z "$clashes" ] || fail "moving them ahead would change these bindings: $clashes"
echo "lookup-first: $* first in $binary's needed list, and their symbols defined nowhere else"
