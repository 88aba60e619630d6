#!/usr/bin/env bash
# Installs everything the project needs on Debian 12 (as root), then
# configures and builds into build/. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtk-4-dev libwebkitgtk-6.0-dev
  libbrotli-dev libssl-dev liburiparser-dev libpng-dev zlib1g-dev
  libgtest-dev libbenchmark-dev
  binutils-mingw-w64-x86-64
  nodejs chromium
  xvfb xauth x11-utils xdotool python3-xlib dbus at-spi2-core
  qpdf poppler-utils imagemagick bubblewrap xdg-dbus-proxy libx11-dev
  fonts-dejavu-core
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

npm ci --no-audit --no-fund --loglevel=error

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
