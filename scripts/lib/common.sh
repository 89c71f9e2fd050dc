# Shared by the scripts: the Debian packages Ombrel needs, installed when missing.
# shellcheck shell=bash

OMBREL_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth xdotool xclip imagemagick fonts-dejavu-core fonts-liberation2
  dbus-daemon at-spi2-core python3-pyatspi x11-utils
  desktop-file-utils libxml2-utils
  coreutils util-linux
)

ombrel_install_missing() {
  local missing=()
  local p
  for p in "${OMBREL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing Debian packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

ombrel_jobs() {
  nproc 2>/dev/null || echo 2
}

# ombrel_build DIR [cmake options...]: configure once, then build incrementally.
ombrel_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(ombrel_jobs)"
}
