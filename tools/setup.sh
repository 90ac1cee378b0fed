#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Nitrolane
# need. Installs only what is missing, so running it again changes nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev zlib1g-dev libpng-dev libjpeg-dev libfreetype-dev
  libglu1-mesa-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libsdl2-dev libx11-dev libxtst6 xvfb xauth
  python3 python3-numpy python3-scipy python3-pil python3-shapely python3-mapbox-earcut libglm-dev libpixman-1-dev
  python3-fonttools fonts-dejavu-core
  imagemagick libxml2-utils zip unzip sox
  libstb-dev libmpcdec-dev vorbis-tools musepack-tools ffmpeg libsndfile1-dev
  libsamplerate0-dev
  libssl-dev openssl libhttp-parser-dev libpugixml-dev
  libjpeg-turbo-progs pngcheck
  libopenscenegraph-dev
  libembree-dev
  lua5.4
  libbullet-dev
  locales
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The number formatting tests compare with glibc's grouping in these two
# locales; generated only when missing.
for l in en_US de_DE; do
  if ! locale -a 2>/dev/null | grep -qx "$l.utf8"; then
    echo "setup: generating $l.UTF-8"
    $sudo sed -i "s/^# *\($l.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -qx "$l.UTF-8 UTF-8" /etc/locale.gen || echo "$l.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
  fi
done
