#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with, when
# any of them is missing. Safe to run again: it does nothing once all are there.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libopenal-dev libfreetype-dev liblua5.2-dev zlib1g-dev libstb-dev libpng-dev libturbojpeg0-dev libspng-dev
  libsndfile1-dev libxmp-dev libsimdjson-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libx11-dev libxdamage-dev fonts-mplus xvfb xauth x11-utils xdotool imagemagick sox libsox-fmt-base libsox-fmt-mp3 python3
  clang-14 libclang-rt-14-dev llvm-14 clang-tidy-14 clang-format-14
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq || true
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
