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
  libsdl2-dev libx11-dev xvfb xauth
  python3 python3-numpy python3-scipy python3-pil libglm-dev libpixman-1-dev
  python3-fonttools fonts-dejavu-core
  imagemagick libxml2-utils zip unzip sox
  libstb-dev libmpcdec-dev vorbis-tools musepack-tools ffmpeg libsndfile1-dev
  libsamplerate0-dev
  libjpeg-turbo-progs pngcheck
  libopenscenegraph-dev
  libembree-dev
  lua5.4
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
