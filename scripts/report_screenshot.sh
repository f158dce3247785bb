#!/usr/bin/env bash
# Regenerates docs/scenarios.md's picture of a failed step in the HTML report (docs/report.png):
# the report of the browser test's failing scenario, opened from its files by the same
# headless Chromium, its failed step's row; and docs/explore.md's picture of the example
# host's map (docs/explore.png), the top of the map page as its browser test opens it.
# Look at the pictures before committing them.
#     scripts/report_screenshot.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
(cd "$root/tests/web" && [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error)
TAVLO_REPORT_SCREENSHOT="$root/docs/report.png" node "$root/tests/web/report_test.mjs" \
  "$build/tools/tavlo-sim" "$build/tools/upgrade_host" \
  "$root/examples/scenarios/cancel.yaml" "$root/tests/tavlo-sim/scenarios"
TAVLO_EXPLORE_SCREENSHOT="$root/docs/explore.png" node "$root/tests/web/explore_test.mjs" \
  "$build/tools/tavlo-sim" "$build/tools/upgrade_host"
