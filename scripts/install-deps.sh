#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages only.
# Safe to run again: it asks apt only for what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libssl-dev zlib1g-dev liblz4-dev libfreetype-dev
  nlohmann-json3-dev libfmt-dev libsndfile1-dev libgtest-dev libgmock-dev libbenchmark-dev libeigen3-dev
  nginx-light zip unzip lz4 openssl python3 python3-websockets python3-lz4 curl
  sox midicsv libfftw3-dev
  fonts-dejavu-core fonts-noto-core
  golang-go golang-github-xtaci-kcp-dev
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
