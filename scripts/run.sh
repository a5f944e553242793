#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# BUILD_DIR, BUILD_TYPE and JOBS may be given in the environment.
# A folder of its own: scripts/test.sh builds build/ for another emulator port.
BUILD_DIR=${BUILD_DIR:-build-run}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
JOBS=${JOBS:-$(nproc)}
# The application is built against the local platform emulator on a fixed loopback port.
EMULATOR_PORT=${VELCARION_EMULATOR_PORT:-8787}
EMULATOR_URL="http://127.0.0.1:$EMULATOR_PORT"
source scripts/emulator_options.sh
GOOGLE_CLIENT_ID=$EMULATOR_GOOGLE_CLIENT_ID
mapfile -t EMULATOR_OPTIONS < <(emulator_cmake_options "$EMULATOR_PORT")
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${EMULATOR_OPTIONS[@]}"
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target Velcarion velcarion-platform-emulator

# Demo lectures (made once), then the emulator; it stops when the application ends.
bash scripts/make_demo_media.sh data/demo-media
# A server already on the port would take the application's requests in place of ours.
if curl -s -o /dev/null --max-time 2 "$EMULATOR_URL/"; then
  echo "run.sh: something already answers on $EMULATOR_URL; stop it or set VELCARION_EMULATOR_PORT" >&2
  exit 1
fi
"$BUILD_DIR/bin/velcarion-platform-emulator" --port "$EMULATOR_PORT" --media-dir data/demo-media \
  --state-file data/emulator-state.json --google-client-id "$GOOGLE_CLIENT_ID" &
EMULATOR_PID=$!
trap 'kill "$EMULATOR_PID" 2>/dev/null || true; wait "$EMULATOR_PID" 2>/dev/null || true' EXIT
ready=0
for _ in $(seq 100); do
  kill -0 "$EMULATOR_PID" 2>/dev/null || { echo "run.sh: the platform emulator did not start" >&2; exit 1; }
  if curl -sf -o /dev/null "$EMULATOR_URL/downloads/version.json"; then ready=1; break; fi
  sleep 0.1
done
[ "$ready" -eq 1 ] || { echo "run.sh: the platform emulator did not answer on $EMULATOR_URL" >&2; exit 1; }

"$BUILD_DIR/bin/Velcarion" "$@"
