#!/usr/bin/env bash
# Runs a sample applet end to end on this machine: installs what is missing, builds what is
# needed, starts the fake platform server with the sample fixtures on its fixed loopback
# address, and runs the sample container, which starts the applet in its own window.
#
#   tools/run_sample.sh              the container's terminal mode (the tabbed sample)
#   tools/run_sample.sh NICKNAME     one sample by its nickname: onepage, tabbed, lazy,
#                                    frameset, webpage, second, missing
#
# Closing the applet's window ends the container, then the server. Data stays in
# build/sample-data; the server's log is build/sample-data/fake_platform_server.log.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VELTOR_BUILD_DIR:-$ROOT/build}"
DATA="$BUILD/sample-data"
SERVER_SCRIPT="$ROOT/tools/fake_platform_server/fake_platform_server.py"
FIXTURES="$BUILD/fixtures"

say() { printf 'run_sample: %s\n' "$*" >&2; }
fail() { say "$*"; exit 1; }

# Packages the build and the run need, as the installer lists them; any one missing runs it.
mapfile -t REQUIRED_PACKAGES < <(sed -n '/ install -y -q --no-install-recommends/,/^$/p' "$ROOT/tools/install_deps.sh" |
  tr ' \\' '\n\n' | grep -E '^[a-z0-9][a-z0-9.+-]+$' | grep -vx -e install -e apt-get)

install_when_missing() {
  local missing=()
  for package in "${REQUIRED_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]})); then
    say "installing missing packages: ${missing[*]}"
    bash "$ROOT/tools/install_deps.sh"
  fi
}

build_when_needed() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    say "configuring the build in $BUILD"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
  fi
  say "building the runtime, the container and the samples"
  cmake --build "$BUILD" --target VelTor VelTorContainer veltor_fixtures >&2
}

SERVER_PID=""
stop_server() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true  # the server ends on SIGTERM
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=""
  fi
}
trap stop_server EXIT

# A build setting of the sample container, from the build's cache.
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"
}

# Starts the server on its fixed port with the samples published; its store is the sample
# container's. Its start line comes once the samples are published and it serves.
start_server() {
  # shellcheck source=/dev/null
  . "$FIXTURES/sample.env"
  local manifest="$FIXTURES/samples.publish"
  [ -f "$manifest" ] || fail "missing $manifest; the build did not make the fixtures"
  mkdir -p "$DATA"
  local log="$DATA/fake_platform_server.log"
  local from_server
  from_server="$(mktemp -u)"
  mkfifo -m 600 "$from_server"
  # The build's settings header gives the server the client key that feedback and uploads
  # are signed with (without it they fail their signature check) and the keys it seals with.
  local settings="$BUILD/generated/veltor/veltor_settings.h"
  [ -f "$settings" ] || fail "missing $settings; the build did not generate its settings"
  python3 "$SERVER_SCRIPT" --port "$VELTOR_SAMPLE_PORT" --no-stdin --publish "$manifest" --verbose \
    --sdk-key "$(cache_value VELTOR_SAMPLE_APP_KEY)" --secret "$(cache_value VELTOR_SAMPLE_APP_SECRET)" \
    --settings-header "$settings" </dev/null >"$from_server" 2>"$log" &
  SERVER_PID=$!
  local from first=""
  exec {from}<"$from_server"
  rm -f "$from_server"
  if ! read -r -t 60 -u "$from" first; then
    fail "the fake platform server did not start (is port $VELTOR_SAMPLE_PORT in use?); see $log"
  fi
  # Anything it writes later goes on into a file, never into a closed pipe.
  cat <&"$from" >>"$DATA/fake_platform_server.out" &
  exec {from}<&-
  say "fake platform server with the samples published: $first"
}

run_container() {
  local container="$BUILD/out/VelTorContainer"
  local mode=()
  if (($# > 0)); then mode=(kvx "$1"); fi
  export VELTOR_EXE_PATH="$BUILD/out/VelTor.app"
  export XDG_DATA_HOME="$DATA"
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
  if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
  local display=()
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    say "no display: the applet's window opens on a virtual one (xvfb-run)"
    display=(xvfb-run -a -s "-screen 0 1920x1080x24")
  fi
  say "starting the container (close the applet's window to end)"
  if [ -t 0 ]; then
    # The terminal stays the container's input; pressing Enter ends it as well.
    "${display[@]}" "$container" "${mode[@]}"
    return
  fi
  # Without a terminal the container's input is a pipe that this script holds open and never
  # writes, so only the applet's close ends the container.
  local hold_path hold status=0
  hold_path="$(mktemp -u)"
  mkfifo -m 600 "$hold_path"
  exec {hold}<>"$hold_path"
  rm -f "$hold_path"
  "${display[@]}" "$container" "${mode[@]}" <&"$hold" || status=$?
  exec {hold}<&-
  return "$status"
}

install_when_missing
build_when_needed
start_server
status=0
run_container "$@" || status=$?
say "the container ended (status $status); stopping the server"
exit "$status"
