#!/usr/bin/env bash
# Runs clang-tidy 14 with the tree's .clang-tidy over the project's own files in
# build/compile_commands.json (not the build's generated moc and autogen files), in parallel, and
# fails on any finding. A developer's check, not CI's: it costs some 21 CPU-minutes, 3 min 45 s on
# 6 cores and about 11 minutes on 2, too long for the test command. Build the tree first.
# Usage: scripts/tidy.sh [file-regex...]   TIDY_JOBS=N sets the parallel runs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build_dir="${BUILD_DIR:-build}"
fail() {
    echo "tidy: $*" >&2
    exit 1
}

runner="$(command -v run-clang-tidy-14 || command -v run-clang-tidy)" ||
    fail "run-clang-tidy is missing (scripts/setup.sh --test installs clang-tidy)"
binary="$(command -v clang-tidy-14 || command -v clang-tidy)" ||
    fail "clang-tidy is missing (scripts/setup.sh --test installs it)"
"$binary" --version | grep -q 'LLVM version 14\.' ||
    fail "$binary is not clang-tidy 14, the version .clang-tidy is written for"
[ -f "$build_dir/compile_commands.json" ] ||
    fail "$build_dir/compile_commands.json is missing: build the tree first (scripts/build.sh)"

# GCC-only flags clang refuses as unknown arguments, dropped from a copy of the database.
database="$build_dir/tidy"
mkdir -p "$database"
python3 - "$build_dir/compile_commands.json" "$database/compile_commands.json" <<'EOF'
import json, sys
gcc_only = {"-fno-reorder-blocks-and-partition"}
entries = json.load(open(sys.argv[1]))
for entry in entries:
    entry["command"] = " ".join(a for a in entry["command"].split(" ") if a not in gcc_only)
json.dump(entries, open(sys.argv[2], "w"), indent=1)
EOF

files=("$@")
# Not the build folders' generated files (build/, build-asan/, any build*/ beside them).
[ ${#files[@]} -gt 0 ] || files=("^$root/(?!build[^/]*/)")
log="$database/tidy.log"
status=0
"$runner" -clang-tidy-binary "$binary" -p "$database" -quiet -j "${TIDY_JOBS:-$(nproc)}" \
    -header-filter "^$root/(core|hub|tools|bench|tests)/" "${files[@]}" 2>&1 |
    sed 's/\x1b\[[0-9;]*m//g' >"$log" || status=$?

# A header's finding comes once from each file that includes it.
findings="$(grep -E '^/.*:[0-9]+:[0-9]+: (warning|error): ' "$log" | sed "s|^$root/||" | sort -u || true)"
if [ -n "$findings" ]; then
    echo "$findings"
    fail "$(wc -l <<<"$findings") findings; the whole output with the notes is in $log"
fi
[ "$status" -eq 0 ] || fail "clang-tidy failed; see $log"
echo "tidy: no findings"
