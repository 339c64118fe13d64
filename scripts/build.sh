#!/usr/bin/env bash
# Builds Morvane.dll, the demo host and the Windows tests (build/win; --dll-only: no tests), and the pure text rules natively:
# with sanitizers for the tests (build/native) and with clang's libFuzzer (build/fuzz).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANE_BUILD:-$top/build}

cmake -S "$top" -B "$build/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
if [ "${1:-}" = "--dll-only" ]; then
  cmake --build "$build/win" --target Morvane demo_host
  exit 0
fi
cmake --build "$build/win"

cmake -S "$top" -B "$build/native" -G Ninja -DMORVANE_SANITIZE=ON >/dev/null
cmake --build "$build/native"
CC=clang CXX=clang++ cmake -S "$top" -B "$build/fuzz" -G Ninja -DMORVANE_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build/fuzz"
