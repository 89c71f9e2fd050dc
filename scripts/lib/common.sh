# Shared by the scripts: the Debian packages Ombrel needs, installed when missing.
# shellcheck shell=bash

# What building and running the program needs: all that ./scripts/run installs,
# so that a first window comes as soon as the build allows.
OMBREL_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libacl1-dev libattr1-dev qt6-translations-l10n
  qt6-tools-dev qt6-l10n-tools bash-completion
)

# What the tests, the benchmarks, fuzzing and the screenshots need besides.
OMBREL_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth xdotool xclip imagemagick fonts-dejavu-core fonts-liberation2
  dbus-daemon at-spi2-core python3-pyatspi x11-utils
  desktop-file-utils libxml2-utils appstream man-db groff-base
  shared-mime-info xdg-utils libfile-mimeinfo-perl dpkg-dev lintian
  coreutils util-linux zsh qemu-user
  vim nano emacs-nox
  locales
  fusefat dosfstools exfat-fuse exfatprogs ntfs-3g e2fsprogs
  btrfs-progs xfsprogs
)

# ombrel_install_missing [PACKAGE...]: installs those of the packages that are
# missing; without arguments, both lists above.
ombrel_install_missing() {
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${OMBREL_PACKAGES[@]}" "${OMBREL_TEST_PACKAGES[@]}")
  # One query for all of them; a package dpkg has never heard of is missing too.
  local installed
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null |
    sed -n 's/^\([^ :]*\)[^ ]* install ok installed$/\1/p' || true)
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    grep -qxF "$p" <<<"$installed" || missing+=("$p")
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

# ombrel_configure DIR [cmake options...]: the tests are built unless an
# option turns them off, whatever an earlier configuration of DIR chose.
ombrel_configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DOMBREL_TESTS=ON "$@" >/dev/null
}

# ombrel_build DIR [cmake options...]: configure once, then build incrementally.
ombrel_build() {
  ombrel_configure "$@"
  cmake --build "$1" -j "$(ombrel_jobs)"
}
