#!/usr/bin/env bash
# Every test's name, parameter included, as CTest records it: a parameter that GoogleTest
# can only print as its bytes ("16-byte object <09-00 ...>") gives a name that nobody can
# read and that, where the bytes hold an address, changes from build to build. A
# parameterised suite gives its parameter a PrintTo and its cases a name generator.
# Usage: check_test_names.sh TEST_PROGRAM...
set -euo pipefail
failed=0
for program in "$@"; do
  listed=$("$program" --gtest_list_tests)
  unreadable=$(awk '/^[^ ]/ { suite = $1 } /byte object </ { sub(/^ +/, ""); print suite $0 }' \
    <<<"$listed")
  [ -z "$unreadable" ] && continue
  echo "FAIL: $(basename "$program") prints parameters as bytes:" >&2
  sed 's/^/    /' <<<"$unreadable" >&2
  failed=1
done
exit $failed
