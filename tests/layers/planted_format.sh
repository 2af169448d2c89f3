#!/usr/bin/env bash
# The format check must refuse a badly formatted line: in a clone of this repository it commits
# one and expects the check to fail naming that commit and showing the line; the same line left
# uncommitted must fail too, and a shallow clone without the format commit must fail with its
# one-line reason.
set -euo pipefail
source_root="$(cd "$(dirname "$0")/../.." && pwd)"
check="$source_root/scripts/check_format.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
git clone -q --no-checkout "$source_root" "$scratch/clone"
cd "$scratch/clone"
git checkout -q --detach "$(git -C "$source_root" rev-parse HEAD)"
git config user.email planted@example.invalid
git config user.name planted

expect_failure() { # what the output must contain
    if output="$("$check" "$PWD" 2>&1)"; then
        echo "planted format: the check passed; expected: $1" >&2
        exit 1
    fi
    grep -qF -- "$1" <<<"$output" || { echo "planted format: unexpected report: $output" >&2; exit 1; }
}

planted='int  planted_badly( int x ){return x;}'
echo "$planted" >>core/formatting.cpp
expect_failure "the uncommitted change leaves changed lines unformatted"
git commit -q -am "Plant a badly formatted line"
expect_failure "commit $(git rev-parse --short HEAD) \"Plant a badly formatted line\" leaves"
expect_failure "-$planted"
echo "planted format refused: $(head -n 1 <<<"$output")"

git -c advice.detachedHead=false clone -q --depth 1 "file://$PWD" "$scratch/shallow"
cd "$scratch/shallow"
expect_failure "is not in this clone (shallow?"
echo "shallow clone refused: $output"
