#!/usr/bin/env bash
# The dynamic symbol table of the built library against the public header, as a host's
# linker sees it:
#  - every function and datum that tavlo.h declares is exported under its C name, a
#    function as code and a datum as data;
#  - every method of CTavlo is exported, constructor and destructor included;
#  - nothing else of ours is exported, so internal helpers stay hidden;
#  - the only symbols left for the host to define are the four logging functions (every
#    other undefined symbol is bound to a versioned system library);
#  - the SONAME is libtavlo.so.<major>.
# Usage: check_exports.sh NM READELF LIBRARY HEADER SONAME
set -euo pipefail
nm=$1 readelf=$2 library=$3 header=$4 soname=$5
failed=0

fail() {  # message, [lines]
  echo "FAIL: $1" >&2
  [ -z "${2:-}" ] || sed 's/^/    /' <<<"$2" >&2
  failed=1
}

# shellcheck source=tests/header_declarations.sh
source "$(dirname "$0")/header_declarations.sh"

data=$(declared_data)
functions=$(declared_functions)
methods=$(declared_methods)
[ "$(wc -l <<<"$functions")" -gt 50 ] && [ "$(wc -l <<<"$methods")" -gt 10 ] ||
  fail "too few declarations read from $header: the patterns no longer fit it" \
    "functions: $(wc -l <<<"$functions"), methods: $(wc -l <<<"$methods")"

# "TYPE NAME" of every defined dynamic symbol, demangled.
exported=$("$nm" -D --defined-only -C "$library" | cut -d' ' -f2- | sort -u)
names=$(cut -d' ' -f2- <<<"$exported" | sort -u)
kind_of() { awk -v name="$1" '{ type = $1; $1 = ""; if (substr($0, 2) == name) print type }' \
              <<<"$exported" | head -1; }

declared=$(sort -u <<<"$data"$'\n'"$functions"$'\n'"$methods")
missing=$(comm -23 <(echo "$declared") <(echo "$names"))
[ -z "$missing" ] || fail "declared in tavlo.h but not exported under that name" "$missing"
extra=$(comm -13 <(echo "$declared") <(echo "$names"))
[ -z "$extra" ] || fail "exported but not declared in tavlo.h" "$extra"

for name in $functions; do
  kind=$(kind_of "$name")
  [ -z "$kind" ] || [ "$kind" = T ] || fail "function $name is exported as '$kind', not as code"
done
for name in $data; do
  kind=$(kind_of "$name")
  [ -z "$kind" ] || [[ "$kind" =~ ^[BDRG]$ ]] || fail "datum $name is exported as '$kind', not as data"
done

host_defined=$("$nm" -D --undefined-only "$library" | awk '$1 == "U" && $2 !~ /@/ { print $2 }' |
                 sort)
expected_host=$(printf '%s\n' qm_log_crit qm_log_debug qm_log_err qm_log_info)
[ "$host_defined" = "$expected_host" ] ||
  fail "the symbols left for the host are not the four logging functions" "$host_defined"

actual_soname=$("$readelf" -d "$library" | sed -nE 's/.*\(SONAME\).*\[(.*)\]/\1/p')
[ "$actual_soname" = "$soname" ] || fail "SONAME is '$actual_soname', not '$soname'"

if [ $failed -ne 0 ]; then exit 1; fi
echo "exports of $(basename "$library"): $(wc -w <<<"$functions") functions," \
  "$(wc -w <<<"$data") data, $(wc -l <<<"$methods") methods of CTavlo; SONAME $actual_soname"
