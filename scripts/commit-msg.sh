#!/usr/bin/env bash
# The commit rules of CONTRIBUTING.md, checked on a message: a subject of at most 72
# characters, a blank line, and a body that says why, wrapped at 72 (a longer line only
# where a word of 50 characters or more, an address or a path, cannot be wrapped). A
# fixup!, squash! or amend! subject, which rebase --autosquash folds away, needs no body.
#     scripts/commit-msg.sh FILE               one message (as git's commit-msg hook)
#     scripts/commit-msg.sh --range A..B       every commit of a range, before landing it
# As a hook, in this clone and every worktree of it:
#     ln -sf "$PWD/scripts/commit-msg.sh" "$(git rev-parse --git-common-dir)/hooks/commit-msg"
set -euo pipefail

# The message as git keeps it: no comment lines, nothing below the scissors line of
# commit --verbose, no trailing blank lines.
cleaned() {
  sed -e '/^# -\{24\} >8 -\{24\}$/,$d' -e '/^#/d' "$1" |
    awk '{ lines[NR] = $0 } NF { last = NR } END { for (i = 1; i <= last; i++) print lines[i] }'
}

problems() {  # message file, its name in the report
  local text subject problems=()
  text=$(cleaned "$1")
  subject=$(head -n 1 <<<"$text")
  [ -n "$subject" ] || problems+=("no subject")
  [ "${#subject}" -le 72 ] || problems+=("the subject has ${#subject} characters, more than 72")
  if ! [[ $subject =~ ^(fixup|squash|amend)! ]]; then
    [ "$(sed -n 2p <<<"$text")" = "" ] || problems+=("no blank line after the subject")
    [ -n "$(tail -n +3 <<<"$text" | tr -d '[:space:]')" ] ||
      problems+=("no body that says why")
  fi
  local number=0 line
  while IFS= read -r line; do
    number=$((number + 1))
    [ "$number" -ge 3 ] || continue
    if [ "${#line}" -gt 72 ] && ! grep -qE '[^ ]{50}' <<<"$line"; then
      problems+=("line $number has ${#line} characters; wrap the body at 72")
    fi
  done <<<"$text"
  [ ${#problems[@]} -eq 0 ] && return 0
  echo "$2:" >&2
  printf '  %s\n' "${problems[@]}" >&2
  return 1
}

if [ "${1:-}" = "--range" ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 --range A..B" >&2; exit 2; }
  failed=0 message=$(mktemp)
  trap 'rm -f "$message"' EXIT
  for commit in $(git rev-list --no-merges "$2"); do
    git log -1 --format=%B "$commit" >"$message"
    problems "$message" "$(git log -1 --format='%h %s' "$commit")" || failed=1
  done
  exit $failed
fi
[ -f "${1:-}" ] || { echo "usage: $0 FILE | --range A..B" >&2; exit 2; }
problems "$1" "the commit message" ||
  { echo "(CONTRIBUTING.md, \"Commits\"; git commit -e -F ${1} takes the message up again)" >&2; exit 1; }
