#!/usr/bin/env bash
# The include graph against the layout (CONTRIBUTING.md): every include points down the
# layers, nothing in src/ reaches outside the library but the public header, and no files
# include each other in a loop. Run by the format suite; prints each offence and fails.
#     layers: header <- device <- graphics, input <- widgets <- screens (the library, src/)
#             header <- glass <- sim <- tools; tests, bench, fuzz and examples use any
#             of those but the library's private headers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')

# "FROM TO" for every quoted include that names a file of the tree, looked for beside the
# including file, then (for the library) in src/, then at the root and in include/.
edges() {
  local file dir name candidate
  for file in "${files[@]}"; do
    dir=$(dirname "$file")
    while IFS= read -r name; do
      for candidate in "$dir/$name" "src/$name" "$name" "include/$name"; do
        [[ $candidate == src/* && $file != src/* ]] && continue
        if [ -f "$candidate" ]; then
          echo "$file $(realpath --relative-to=. "$candidate")"
          break
        fi
      done
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
  done
}

edges | awk '
function layer(path) {
  if (path ~ /^include\//) return "header"
  if (match(path, /^src\/[a-z]+\//)) return substr(path, 5, RLENGTH - 5)
  if (path ~ /^src\//) return "library"
  if (path ~ /^(glass|sim|tools)\//) return substr(path, 1, index(path, "/") - 1)
  return "user"
}
BEGIN {
  split("device:header graphics:header graphics:device input:header input:device " \
        "widgets:header widgets:device widgets:graphics screens:header screens:device " \
        "screens:graphics screens:input screens:widgets glass:header sim:header " \
        "sim:glass tools:header tools:glass tools:sim user:header user:glass user:sim " \
        "user:tools", pairs, " ")
  for (i in pairs) allowed[pairs[i]] = 1
}
{
  from = layer($1); to = layer($2)
  if (from != to && !allowed[from ":" to]) {
    print "against the layers (" from " -> " to "): " $1 " includes " $2
    bad = 1
  }
  out[$1] = out[$1] " " $2
}
function visit(node,    list, n, i, next_node) {
  state[node] = 1; stack[++depth] = node
  n = split(out[node], list, " ")
  for (i = 1; i <= n; i++) {
    next_node = list[i]
    if (state[next_node] == 1) { loop(next_node); bad = 1 }
    else if (!state[next_node]) visit(next_node)
  }
  state[node] = 2; depth--
}
function loop(start,    i, text) {
  for (i = depth; stack[i] != start; i--) text = " -> " stack[i] text
  print "an include loop: " start text " -> " start
}
END {
  for (node in out) if (!state[node]) visit(node)
  exit bad
}'
