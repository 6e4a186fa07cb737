#!/usr/bin/env bash
# Formats the project's own C++ files with the checked-in .clang-format.
#   scripts/format.sh           rewrites every file that differs, in place
#   scripts/format.sh --check   only lists the files that differ; exits 1 when there are any
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

format="${CLANG_FORMAT:-clang-format}"
command -v "$format" >/dev/null || { echo "scripts/format.sh: $format not found (scripts/setup.sh installs it)" >&2; exit 2; }

folders=()
for folder in src tests bench fuzz tools; do
  [ -d "$folder" ] && folders+=("$folder")
done

# Tracked files only in a checkout, so that build trees and stray files stay out.
list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- "${folders[@]}"
  else
    find "${folders[@]}" -type f
  fi | grep -E '\.(cpp|cc|h|hpp)$' | sort
}

differing=0
while IFS= read -r file; do
  if "$format" --style=file "$file" | cmp -s - "$file"; then
    continue
  fi
  if $check; then
    echo "$file"
    differing=$((differing + 1))
  else
    "$format" --style=file -i "$file"
  fi
done < <(list_files)

if $check && [ "$differing" -gt 0 ]; then
  echo "$differing file(s) differ from .clang-format; scripts/format.sh rewrites them" >&2
  exit 1
fi
