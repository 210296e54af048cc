#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake
  libgtest-dev libgmock-dev libbenchmark-dev
  gsoap libgsoap-dev
  libssl-dev openssl
  libcurl4-openssl-dev
  uuid-dev
  libsystemd-dev pkg-config systemd
  nlohmann-json3-dev
  libsqlite3-dev sqlite3
  dpkg-dev fakeroot lintian
  xmlsec1 python3 curl
  clang
)
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

# The independent WS-Security peer of the tests (tests/peers/node_insurer) runs on Node.js with npm
# packages. Node and npm come from Debian unless a node is already there; the packages go into a
# cache outside the tree, one directory per lock file, where the build finds them (the CMake file of
# tests/driver/end_to_end computes the same path; TAVRIN_NODE_CACHE moves the cache).
if ! command -v node >/dev/null 2>&1; then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
elif ! command -v npm >/dev/null 2>&1; then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
peer_dir=$(cd "$(dirname "$0")/../tests/peers/node_insurer" && pwd)
lock_key=$(sha256sum "$peer_dir/package-lock.json" | cut -c1-16)
node_cache=${TAVRIN_NODE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrin-node}
if [ ! -f "$node_cache/$lock_key/installed" ]; then
  mkdir -p "$node_cache"
  staging=$(mktemp -d "$node_cache/.staging.XXXXXX")
  chmod 755 "$staging"
  cp "$peer_dir/package.json" "$peer_dir/package-lock.json" "$staging/"
  (cd "$staging" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null)
  touch "$staging/installed"
  rm -rf "${node_cache:?}/$lock_key"
  mv "$staging" "$node_cache/$lock_key"
fi
