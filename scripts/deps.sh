#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks, the fuzzers, the package and the demo need.
# Idempotent: when everything is present it installs nothing and touches nothing.
# Names must be the ones dpkg records: a virtual name (one another package provides) installs its provider
# but is never reported installed itself, so every run would install again. The check after installing
# catches such a name.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build ccache g++ pkg-config make git
  clang libclang-rt-14-dev
  clang-format-14  # the one formatter version .clang-format is checked with
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev
  qt6-pdf-dev  # documents are rendered page by page to images for the board
  # media, network, JSON
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libasio-dev libcurl4-openssl-dev libssl-dev libpulse-dev libsndfile1-dev
  nlohmann-json3-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the .deb: dpkg-shlibdeps computes its library dependencies; its test validates the desktop entry;
  # help2man writes the manual page from --help; its tests run Debian's lintian and AppStream's validator
  dpkg-dev desktop-file-utils help2man lintian appstream
  # headless runs: display, sound server, screenshots, fonts
  xvfb xauth x11-apps x11-utils imagemagick pulseaudio pulseaudio-utils fonts-dejavu-core fonts-liberation2
  # the demo clicks the room's Documents tab for its board screenshot; window tests run a window manager
  xdotool openbox
  # the recording's window composition is also tested as a Wayland client of a headless compositor
  weston qt6-wayland
  # system-wide push-to-talk keys: the X11 grab (and XTest to press keys in its tests), the desktop
  # portal's shortcuts over D-Bus (its tests run a private bus)
  libx11-dev libxcb1-dev libxtst-dev dbus-daemon
  # the shared web page area embeds a browser engine; it needs a session bus at run time
  qt6-webengine-dev dbus
)

not_installed() {
  local p status
  for p in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || echo "$p"
  done
}

mapfile -t missing < <(not_installed "${PACKAGES[@]}")
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

mapfile -t still < <(not_installed "${missing[@]}")
if [[ ${#still[@]} -ne 0 ]]; then
  echo "deps: error: dpkg does not record these as installed: ${still[*]}" >&2
  echo "deps: list each by its real package name, not a name another package provides" >&2
  exit 1
fi
