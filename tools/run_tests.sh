#!/usr/bin/env bash
# Builds VelTor and runs the whole suite: the normal build (tests and short benchmark
# runs), the same tests under AddressSanitizer and UBSan, then the fuzz targets.
# Usage: tools/run_tests.sh [normal] [sanitize] [fuzz]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
PHASES=("$@")
[ ${#PHASES[@]} -eq 0 ] && PHASES=(normal sanitize fuzz)

export CCACHE_DIR=${CCACHE_DIR:-$ROOT/.cache/ccache}
export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

# Browser and widget tests need a display; one virtual screen serves the whole run.
with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else
    xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
  fi
}

run_phase() {
  local name=$1 dir=$2; shift 2
  echo "=== $name: configure"
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  echo "=== $name: build"
  cmake --build "$dir" -j "$JOBS"
}

for phase in "${PHASES[@]}"; do
  case $phase in
    normal)
      run_phase normal build/ci -DCMAKE_BUILD_TYPE=Release
      echo "=== normal: test"
      (cd build/ci && with_display ctest --output-on-failure -j "$JOBS" --timeout 900)
      ;;
    sanitize)
      run_phase sanitize build/asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" \
        -DVELTOR_SANITIZE=ON -DVELTOR_BUILD_BENCH=OFF
      echo "=== sanitize: test"
      export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
      export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
      (cd build/asan && with_display ctest --output-on-failure -j "$JOBS" --timeout 900 -LE nosan)
      ;;
    fuzz)
      cmake -S "$ROOT" -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELTOR_FUZZ=ON -DVELTOR_BUILD_BENCH=OFF
      echo "=== fuzz: build"
      cmake --build build/fuzz -j "$JOBS" --target fuzz_all
      echo "=== fuzz: run"
      (cd build/fuzz && ctest --output-on-failure --no-tests=error -j "$JOBS" -L fuzz)
      ;;
    *) echo "unknown phase: $phase" >&2; exit 2 ;;
  esac
done
echo "=== all phases passed"
