#!/usr/bin/env bash
# Sets up the machine, builds everything, lints the QML and runs every test with ctest under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
# JOBS may be given in the environment: the build's parallel jobs.
JOBS=${JOBS:-$(nproc)}
# The journey test (tests/journey) runs the built program against the platform emulator, so the
# program is built with the emulator's address; a port of its own keeps it clear of scripts/run.sh.
JOURNEY_PORT=${VELCARION_JOURNEY_PORT:-8797}
source scripts/emulator_options.sh
mapfile -t EMULATOR_OPTIONS < <(emulator_cmake_options "$JOURNEY_PORT")
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${EMULATOR_OPTIONS[@]}"
cmake --build "$BUILD_DIR" --parallel "$JOBS"
# qmllint over the app's QML and the view tests' QML: a warning fails the run.
cmake --build "$BUILD_DIR" --target all_qmllint

export QT_QUICK_CONTROLS_STYLE=Material
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
