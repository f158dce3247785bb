#!/usr/bin/env bash
# Regenerates docs/tavlo-sim.md's picture of the web view (docs/web.png): the demo in tavlo-sim's
# web view, its form typed by clicks on the page, taken by the headless Chromium of the
# browser test. It runs in real time (about half a minute). Look at the picture before
# committing it.
#     scripts/web_screenshot.sh [TAVLO_SIM]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sim=${1:-$root/build/host/tools/tavlo-sim}
(cd "$root/tests/web" && [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error)
node "$root/tests/web/screenshot.mjs" "$sim" "$root/docs/web.png"
