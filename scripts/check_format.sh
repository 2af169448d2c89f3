#!/usr/bin/env bash
# Checks that every commit after the last format commit (the last hash in .git-blame-ignore-revs)
# and the uncommitted change leave the .h/.cpp lines they change formatted with clang-format 14,
# the version the tree was formatted with: another version formats some lines differently.
# History before the format commit is never read. When a commit that is already shared fails,
# format the tree again and list that commit in .git-blame-ignore-revs: the check starts there.
# Usage: scripts/check_format.sh [repository] (this tree by default; the check's own test plants
# a badly formatted line in a clone)
set -euo pipefail
repo="${1:-$(dirname "$0")/..}"
cd "$repo"
fail() {
    echo "check_format: $*" >&2
    exit 1
}

binary=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null &&
        "$candidate" --version | grep -q 'clang-format version 14\.'; then
        binary="$(command -v "$candidate")"
        break
    fi
done
[ -n "$binary" ] || fail "clang-format 14 is missing (scripts/setup.sh --test installs it)"
git_clang_format="$(command -v git-clang-format-14 || command -v git-clang-format)" ||
    fail "git-clang-format is missing (it comes with the clang-format package)"

git rev-parse --git-dir >/dev/null 2>&1 || fail "$PWD is not a git repository"
base="$(grep -oE '^[0-9a-f]{40}$' .git-blame-ignore-revs | tail -n 1)" ||
    fail "no format commit listed in .git-blame-ignore-revs"
git cat-file -e "$base^{commit}" 2>/dev/null ||
    fail "the format commit $base is not in this clone (shallow? fetch it: git fetch --unshallow)"
git merge-base --is-ancestor "$base" HEAD ||
    fail "the format commit $base is not an ancestor of HEAD"

failed=0
report() { # what was checked, git-clang-format's diff
    if [ -n "$2" ]; then
        echo "check_format: $1 leaves changed lines unformatted; clang-format 14 would change them:"
        echo "$2"
        failed=1
    fi
}
# -q leaves the output empty when the changed lines are formatted; the tool's exit status does
# not tell.
for commit in $(git rev-list --reverse "$base..HEAD"); do
    diff="$("$git_clang_format" --binary "$binary" --extensions h,cpp -q --diff "$commit^" "$commit")"
    report "commit $(git log -1 --format='%h "%s"' "$commit")" "$diff"
done
diff="$("$git_clang_format" --binary "$binary" --extensions h,cpp -q --diff HEAD)"
report "the uncommitted change" "$diff"
exit "$failed"
