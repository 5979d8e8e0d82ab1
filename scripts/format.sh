#!/usr/bin/env bash
# Applies the house style (.clang-format) to every C++ source git tracks.
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists what does not follow
#                               the style and fails if anything does
# The style is written for clang-format 14 (Debian 12's); other versions
# lay a few constructs out differently. CLANG_FORMAT names another binary.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="${CLANG_FORMAT:-clang-format}"
command -v "$clang_format" >/dev/null || { echo "format.sh: $clang_format not found (apt-get install clang-format)" >&2; exit 2; }
version="$("$clang_format" --version)"
case "$version" in
    *"version 14."*) ;;
    *) echo "format.sh: written for clang-format 14, running $version" >&2 ;;
esac

case "${1:-}" in
    "") mode=(-i) ;;
    --check) mode=(--dry-run -Werror) ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
if ! git ls-files -z -- '*.cpp' '*.h' | xargs -0 -n 16 -P 6 "$clang_format" --style=file "${mode[@]}"; then
    [ "${1:-}" = --check ] && echo "format.sh: the places above do not follow .clang-format; scripts/format.sh applies it" >&2
    exit 1
fi
