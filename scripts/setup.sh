#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need. Idempotent.
set -euo pipefail

PACKAGES=(
  build-essential clang cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-tools-dev-tools qt6-networkauth-dev qt6-image-formats-plugins qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtquick-dialogs qml6-module-qttest
  qml6-module-qt5compat-graphicaleffects qml6-module-qtquick-shapes qml6-module-qt-labs-qmlmodels
  libgl-dev libegl-dev libxkbcommon-dev
  nlohmann-json3-dev libssl-dev openssl
  libmpv-dev libmpv2 mpv ffmpeg
  fonts-inter fonts-material-design-icons-iconfont fonts-noto-color-emoji
  xvfb xauth x11-utils imagemagick dbus dbus-x11 curl
  chromium chromium-driver
  at-spi2-core python3 python3-pyatspi xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
