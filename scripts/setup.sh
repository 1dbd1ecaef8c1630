#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libcli11-dev clang libclang-rt-14-dev
  libpng-dev zlib1g-dev libfreetype-dev libfontconfig-dev libx11-dev fonts-liberation
  xvfb xauth
  python3 python3-pil xdotool
  zenity  # the editor's file chooser for Import and Export
  ardour  # a real Linux VST 2 host, run headless by the tests
  lv2-dev liblilv-dev lilv-utils sordi  # LV2 headers; the lilv test host, lv2info and lv2_validate
  g++-mingw-w64-x86-64 libz-mingw-w64-dev googletest wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
