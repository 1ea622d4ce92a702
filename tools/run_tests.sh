#!/usr/bin/env bash
# Builds VelTor and runs the whole suite: the normal build (every test and short benchmark
# runs), the sanitizer build of what the sanitizers can judge (the codec, the library and its
# link, storage, packages, the parsers and the server client), then the fuzz targets.
# Usage: tools/run_tests.sh [normal] [sanitize] [fuzz]   (default: all three)
# The builds join each target's sources into a few units (unity builds): the same code
# compiles in well under half the time.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
PHASES=("$@")
[ ${#PHASES[@]} -eq 0 ] && PHASES=(normal sanitize fuzz)

# The compiler cache lives outside the clone and names files relative to it, so a fresh clone
# reuses what an earlier run compiled. Precompiled headers are cached too (the sloppiness).
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/veltor-ccache}
export CCACHE_BASEDIR=$ROOT
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

# Browser and widget tests need a display; one virtual screen serves each test run.
with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else
    xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
  fi
}

# Phase times, printed at the end whether the run passes or not.
TIMES=()
STEP_START=$SECONDS
step() {
  local now=$SECONDS
  [ -n "${STEP_NAME:-}" ] && TIMES+=("$(printf '%-20s %4d s' "$STEP_NAME" $((now - STEP_START)))")
  STEP_NAME=$1
  STEP_START=$now
  [ -n "$1" ] && echo "=== $1"
  return 0
}
report() {
  local status=$?
  step ""
  echo "=== phase times (${JOBS} jobs)"
  printf '  %s\n' "${TIMES[@]}"
  printf '  %-20s %4d s\n' total "$SECONDS"
  command -v ccache > /dev/null && ccache -s | grep -Ei '^ *(hits|misses|cache hit|cache miss)' | sed 's/^/  ccache: /' || true
  return $status
}
trap report EXIT

configure_and_build() {
  local name=$1 dir=$2 target=$3; shift 3
  step "$name: configure"
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  step "$name: build"
  cmake --build "$dir" -j "$JOBS" --target "$target"
}

for phase in "${PHASES[@]}"; do
  case $phase in
    normal)
      configure_and_build normal build/ci all -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON
      step "normal: test"
      (cd build/ci && with_display ctest --output-on-failure -j "$JOBS" --timeout 900)
      ;;
    sanitize)
      # -O0 compiles a third faster than -O1 under the sanitizers; the tests barely notice.
      configure_and_build sanitize build/asan san_all -DCMAKE_BUILD_TYPE=Debug -DCMAKE_UNITY_BUILD=ON \
        "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O0 -g1" \
        -DVELTOR_SANITIZE=ON -DVELTOR_BUILD_BENCH=OFF
      step "sanitize: test"
      export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
      export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
      (cd build/asan && with_display ctest --output-on-failure --no-tests=error -j "$JOBS" --timeout 900 -L '^san$' -LE nosan)
      ;;
    fuzz)
      configure_and_build fuzz build/fuzz fuzz_all -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELTOR_FUZZ=ON -DVELTOR_BUILD_BENCH=OFF
      step "fuzz: run"
      (cd build/fuzz && ctest --output-on-failure --no-tests=error -j "$JOBS" -L fuzz)
      ;;
    *) echo "unknown phase: $phase" >&2; exit 2 ;;
  esac
done
echo "=== all phases passed"
