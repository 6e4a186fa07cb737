#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, run and package.
# Non-interactive and idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libboost1.81-dev libxml2-dev zlib1g-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev nlohmann-json3-dev
  qt6-base-dev libgl-dev libcpp-httplib-dev libgtest-dev googletest
  chromium chromium-headless-shell xvfb xauth ca-certificates procps locales
  # the Debian package: CPack's library dependencies (dpkg-shlibdeps, file) and its checks
  dpkg-dev file lintian desktop-file-utils man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale that writes numbers with a comma, for the tests that show reports never do.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 ||
    echo "setup: no de_DE.UTF-8 locale could be made; the test that uses it is skipped" >&2
fi
