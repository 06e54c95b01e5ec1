#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing,
# so a second run is quick. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build lld pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev
  libssl-dev openssl
  libexpat1-dev
  libplist-dev
  nlohmann-json3-dev
  libsecret-1-dev libsecret-tools gnome-keyring
  dbus dbus-x11
  xvfb xauth
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
