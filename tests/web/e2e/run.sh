#!/usr/bin/env bash
# Runs the browser test: installs playwright-core from the lockfile when it is not there yet
# (it never downloads a browser; Debian's /usr/bin/chromium is driven), then runs the test.
# ZENTAVO_BUILD_DIR names the build folder with ZentavoHQ-Server and zentavohq-agent-sim. Test
# files given as arguments run alone; without any, every one runs.
set -euo pipefail
cd "$(dirname "$0")"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ls playwright-core >/dev/null 2>&1 || npm ci --no-audit --no-fund --loglevel=error
if [ "$#" -gt 0 ]; then
    exec node --test --test-concurrency=1 "$@"
fi
exec npm test --silent
