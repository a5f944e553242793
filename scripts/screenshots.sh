#!/usr/bin/env bash
# Pictures of the main screens in both themes, for the README: builds the program against the
# platform emulator and runs the journey test twice (dark, then light) under a virtual X display.
# Usage: scripts/screenshots.sh [output folder]   (default: docs/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."

OUT=${1:-docs/screenshots}
BUILD_DIR=${BUILD_DIR:-build}
JOURNEY_PORT=${VELCARION_JOURNEY_PORT:-8797}
bash scripts/setup.sh
source scripts/emulator_options.sh
mapfile -t EMULATOR_OPTIONS < <(emulator_cmake_options "$JOURNEY_PORT")
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${EMULATOR_OPTIONS[@]}"
cmake --build "$BUILD_DIR" --parallel "${JOBS:-$(nproc)}" --target Velcarion velcarion-platform-emulator

mkdir -p "$OUT"
for theme in dark light; do
  xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 tests/journey/journey.py --build-dir "$BUILD_DIR" \
    --source-dir . --base-url "http://127.0.0.1:$JOURNEY_PORT" --screenshots "$OUT" --theme "$theme"
done
echo "screenshots: $(ls "$OUT" | wc -l) picture(s) in $OUT"
