#!/usr/bin/env bash
# Builds with warnings as errors and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build scripts/build.sh -DZENTAVO_WERROR=ON
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300
