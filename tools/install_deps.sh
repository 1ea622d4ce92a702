#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running VelTor needs.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# Several runs on one machine install at once: each waits (a bounded time) for the others'
# hold on the package lists and the package database instead of failing at once.
APT=(apt-get -o DPkg::Lock::Timeout=600)

# "update" does not wait for the lock on the package lists: it is tried again while another
# installation holds that lock (for ten minutes at most); any other failure ends the run.
update_lists() {
  local attempt out
  for attempt in $(seq 60); do
    if out=$($SUDO "${APT[@]}" update -q 2>&1); then
      printf '%s\n' "$out"
      return 0
    fi
    if ! grep -q "Could not get lock" <<< "$out"; then
      printf '%s\n' "$out" >&2
      return 1
    fi
    sleep 10
  done
  printf '%s\n' "$out" >&2
  return 1
}
update_lists
$SUDO "${APT[@]}" install -y -q --no-install-recommends \
  build-essential dpkg-dev g++ cmake ninja-build ccache pkg-config clang libclang-rt-14-dev \
  qtbase5-dev qtbase5-dev-tools qtwebengine5-dev libqt5websockets5-dev qtmultimedia5-dev \
  libqt5svg5-dev libqt5sql5-sqlite \
  libzip-dev libssl-dev zlib1g-dev libzstd-dev libcjson-dev libspdlog-dev libfmt-dev \
  nlohmann-json3-dev libsqlcipher-dev libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth fonts-noto-cjk python3 python3-cryptography openssl sqlcipher zstd zip unzip \
  binutils file procps ca-certificates \
  libqt5multimedia5-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
  gstreamer1.0-pulseaudio pulseaudio pulseaudio-utils xclip

# For the window tests only: a window manager, whose work maximising and minimising a window is,
# and the X test extension's client library, through which the tests click and type.
TEST_ONLY_PACKAGES=(openbox libxcb-xtest0-dev x11proto-dev)
$SUDO "${APT[@]}" -y -q --no-install-recommends install "${TEST_ONLY_PACKAGES[@]}"
