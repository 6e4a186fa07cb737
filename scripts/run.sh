#!/usr/bin/env bash
# Installs what is missing, builds, and runs quarn-indexer with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >&2
exec "$root/build/quarn-indexer" "$@"
