#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Paperlift need.
# Quiet when everything is present; runs apt-get update once otherwise.
set -euo pipefail

packages=(
  cmake ninja-build g++
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  googletest nlohmann-json3-dev
  wine wine64 libgnutls30 fonts-wine fonts-liberation
  libxrender1 libxrandr2 libxcursor1 libxi6 libxfixes3 libxcomposite1 libxinerama1
  xvfb xauth x11-utils imagemagick
  openssl curl python3
  apache2 apache2-utils
  nsis zip unzip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
