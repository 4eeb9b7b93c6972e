#!/usr/bin/env bash
# Installs the Debian packages Zorvan needs to build, run and test.
# Idempotent: apt-get runs only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # libraries
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qcoro-qt6-dev nlohmann-json3-dev libcurl4-openssl-dev libicu-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  libsecret-1-dev libatspi2.0-dev at-spi2-core
  libx11-dev libxtst-dev libxkbfile-dev libxkbregistry-dev libevdev-dev
  libwayland-dev libwayland-bin libxkbcommon-dev qt6-wayland
  libglib2.0-dev plasma-wayland-protocols gsettings-desktop-schemas dconf-gsettings-backend dconf-service
  # tests
  googletest libgmock-dev libgtest-dev libbenchmark-dev
  xvfb xauth openbox trayer xdotool xclip x11-xkb-utils dbus dbus-x11 gnome-keyring
  pulseaudio pulseaudio-utils espeak-ng sox gstreamer1.0-plugins-base-apps
  python3 python3-gi gir1.2-gtk-3.0 python3-tk x11-utils openssl fonts-dejavu-core
  xterm lxterminal
  # Wayland tests: headless sway with its bar (the tray host), a virtual keyboard for its seat
  sway wtype wl-clipboard util-linux
  # GNOME and KDE tests: headless mutter, gnome-shell and kwin, gsettings/gdbus, wayland-info
  mutter gnome-shell kwin-wayland xwayland libglib2.0-bin wayland-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
