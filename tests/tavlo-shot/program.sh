#!/usr/bin/env bash
# tavlo-shot itself, on the preloaded simulator's framebuffer (blank: nothing drew on it):
# the blank glass as text, a usage error for a bad option, its version, and, where it is
# built without PNG (the board's build), nothing needed beyond the C library and libtavlo.
# Usage: program.sh TAVLO_SHOT READELF [png] RUN...
set -euo pipefail
shot=$1 readelf=$2 png=$3
shift 3
fail() { echo "FAIL: $*" >&2; exit 1; }

glass=$("$@" "$shot" --text)
[ "$(wc -l <<<"$glass")" -eq 64 ] || fail "not 64 rows: $glass"
[ -z "$(tr -d '.\n' <<<"$glass")" ] || fail "a blank framebuffer shows ink: $glass"
[ "$(head -1 <<<"$glass" | tr -d '\n' | wc -c)" -eq 132 ] || fail "not 132 columns"

status=0
"$@" "$shot" --bogus 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "a bad option gave status $status, not 2"

version=$("$@" "$shot" --version)
[[ $version =~ ^tavlo-shot\ [0-9]+(\.[0-9]+)+$ ]] || fail "--version gave '$version'"

if [ -z "$png" ]; then
  needed=$("$readelf" -d "$shot" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | sort | xargs)
  [ "$needed" = "libc.so.6 libtavlo.so.2" ] || fail "tavlo-shot needs '$needed'"
fi
echo "tavlo-shot: blank glass read, bad option refused, $version${png:+ (with PNG)}"
