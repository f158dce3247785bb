#!/usr/bin/env bash
# Regenerates docs/host.md's pictures of the stock screens (docs/screens/*.png) from the
# scripted demo. The demo runs on the virtual clock, so its screens come in the same
# order every time; the table below names the ones docs/host.md shows. Look at every
# picture before committing it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sim=${1:-$root/build/host/tools/tavlo-sim}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$sim" --png "$work" </dev/null >"$work/transcript.txt"

# screen number, picture name
screens=(
  001 notice_line
  002 progress_0
  012 progress_50
  022 progress_100
  023 expansion_upgrading
  024 expansion_upgraded
  025 expansion_failed
  026 upgrade_failed
  027 autoprovision_failed
  028 info
  029 user_form
  048 user_form_typed
)
mkdir -p "$root/docs/screens"
for ((i = 0; i < ${#screens[@]}; i += 2)); do
  cp "$work/screen-${screens[i]}.png" "$root/docs/screens/${screens[i + 1]}.png"
done
echo "wrote $((${#screens[@]} / 2)) pictures into docs/screens"
