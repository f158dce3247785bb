#!/usr/bin/env bash
# The list of the library's screens that the simulator watches and the coverage report
# counts (include/tavlo_screen_facts.h), against the public header and the preloaded
# simulator, so that a screen added to tavlo.h and left out of the list fails:
#  - every method of CTavlo but its constructor and destructor is either a screen method
#    or one of the others, and each name of the list is a method;
#  - every function of the stock screens' group, and tavlo_open_display_info, is a
#    screen function, and every screen function is declared;
#  - the preload defines every screen method (each overload) and every screen function,
#    so that each is watched.
# Usage: check_screen_facts.sh NM HEADER PRELOAD LISTER [EMULATOR...]
# (the emulator runs a cross build's LISTER)
set -euo pipefail
nm=$1 header=$2 preload=$3 lister=$4
shift 4
failed=0

fail() {  # message, lines
  echo "FAIL: $1" >&2
  sed 's/^/    /' <<<"$2" >&2
  failed=1
}
differ() { comm -3 <(sort -u <<<"$1") <(sort -u <<<"$2"); }

# shellcheck source=tests/header_declarations.sh
source "$(dirname "$0")/header_declarations.sh"

listed=$("$@" "$lister")
listed_of() { awk -v kind="$1" '$1 == kind { print $2 }' <<<"$listed" | sort -u; }
screen_methods=$(listed_of method)
other_methods=$(listed_of other)
screen_functions=$(listed_of function)

methods=$(declared_methods)
method_names=$(sed -E 's/^CTavlo::([^(]*)\(.*/\1/' <<<"$methods" | grep -vx 'CTavlo\|~CTavlo' | sort -u)
both=$(comm -12 <(echo "$screen_methods") <(echo "$other_methods"))
[ -z "$both" ] || fail "listed as a screen method and as another" "$both"
off=$(differ "$method_names" "$screen_methods"$'\n'"$other_methods")
[ -z "$off" ] || fail "the methods of CTavlo (left) and those listed (right) differ" "$off"

stock=$(declared_functions_of_group stock)
[ "$(wc -l <<<"$stock")" -gt 3 ] || fail "too few stock screens read from $header" "$stock"
expected=$(sort -u <<<"$stock"$'\n'"tavlo_open_display_info")
off=$(differ "$expected" "$screen_functions")
[ -z "$off" ] || fail "the screen functions of tavlo.h (left) and those listed (right) differ" "$off"

defined=$("$nm" -D --defined-only -C "$preload" | cut -d' ' -f3- | sort -u)
wanted=$(grep -E "^CTavlo::($(paste -sd'|' <<<"$screen_methods"))\(" <<<"$methods")
missing=$(comm -23 <(sort -u <<<"$wanted"$'\n'"$screen_functions") <(echo "$defined"))
[ -z "$missing" ] || fail "screens that the preload does not watch" "$missing"

if [ $failed -ne 0 ]; then exit 1; fi
echo "screens: $(wc -l <<<"$screen_methods") methods of CTavlo ($(wc -l <<<"$wanted") with" \
  "their overloads) and $(wc -l <<<"$screen_functions") functions, each watched by $(basename "$preload")"
