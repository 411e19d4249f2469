#!/bin/sh
# Checks the C++ sources against .clang-format with clang-format 14 (the version Debian 12 ships:
# other versions format a few constructs differently). `scripts/check-format.sh --fix` rewrites
# the files instead.
set -eu
cd "$(dirname "$0")/.."
FOLDERS="masking plugin names cli bench tests web"
format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null 2>&1; then
    echo "check-format: $format not found (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
# The patterns go to git as they are (git's `*` crosses folders), not through the shell's globbing,
# which would stop them at the top level of each folder.
set -f
files=$(git ls-files -- $(for d in $FOLDERS; do printf '%s/*.cpp %s/*.h %s/*.inl ' "$d" "$d" "$d"; done))
set +f
if [ "${1:-}" = "--fix" ]; then
    echo "$files" | xargs "$format" -i --style=file
else
    echo "$files" | xargs "$format" --dry-run --Werror --style=file
fi
