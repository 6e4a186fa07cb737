#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package
# build/quarn-indexer_<version>_<architecture>.deb with CPack; prints its path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >&2
cd "$root/build"
cpack -G DEB >&2
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' CPackConfig.cmake)"
echo "$root/build/quarn-indexer_${version}_$(dpkg --print-architecture).deb"
