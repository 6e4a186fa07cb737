#!/usr/bin/env bash
# Installs Debian's Python documentation if it is missing, builds, and crawls it with docs_bench.
#   scripts/bench-docs.sh [limit depth workers]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
if ! dpkg-query -W -f='${Status}' python3.11-doc 2>/dev/null | grep -q 'install ok installed'; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends python3.11-doc >/dev/null
fi
"$root/scripts/build.sh" "$root/build"
"$root/build/bench/scraper/docs_bench" /usr/share/doc/python3.11/html "$@"
