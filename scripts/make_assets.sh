#!/usr/bin/env bash
# Redraws the artwork in assets/ with a small Qt program (scripts/make_assets.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -fPIC scripts/make_assets.cpp -o "$work/make_assets" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/make_assets" assets
