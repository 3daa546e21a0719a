#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libgl-dev
  libsdl2-dev libsdl2-mixer-dev
  libtag1-dev libsndfile1-dev nlohmann-json3-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libebur128-dev
  fonts-noto-color-emoji fonts-liberation2 fonts-dejavu-core
  sox libsox-fmt-mp3 ffmpeg alsa-utils
  libxss-dev
  xvfb xauth dbus-daemon
  pulseaudio pulseaudio-utils
  clang-14 libclang-rt-14-dev
  lld
)

# The device tests start a private PulseAudio server of their own. On a desktop whose sound
# already runs through PipeWire's PulseAudio service, a second server would fight it for the
# user's sound at the next login: there the tests skip that part (saying why) instead.
if dpkg-query -W -f='${Status}' pipewire-pulse 2>/dev/null | grep -q "install ok installed"; then
  kept=()
  for p in "${PACKAGES[@]}"; do [ "$p" = pulseaudio ] || kept+=("$p"); done
  PACKAGES=("${kept[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
