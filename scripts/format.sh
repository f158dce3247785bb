#!/usr/bin/env bash
# Formats every C and C++ file of the tree with .clang-format, or only checks them:
#     scripts/format.sh           rewrite the files in place
#     scripts/format.sh --check   list what differs and fail, changing nothing (CI)
# The font's and the lettering's ASCII art is left as a person drew it.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing (apt-get install clang-format)" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' | grep -v -e '^src/graphics/font_art\.h$' -e '^src/graphics/latin1_art\.h$')
case "${1:-}" in
  --check) clang-format --dry-run -Werror "${files[@]}" ;;
  "") clang-format -i "${files[@]}" ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
