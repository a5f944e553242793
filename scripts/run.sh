#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target Velcarion

exec "$BUILD_DIR/bin/Velcarion" "$@"
