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
