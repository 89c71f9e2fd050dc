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
  openssh-server openssh-client sshfs samba smbnetfs gvfs-daemons gvfs-backends gvfs-fuse
)

# The services that packages above would start and enable, as package:service:
# the share tests start their own servers on 127.0.0.1 and end them, and none
# of these may run or stay enabled because the tests' packages came. A service
# of a package that was there before is the machine's own, and left alone.
OMBREL_PACKAGE_SERVICES=(openssh-server:ssh samba:smbd samba:nmbd samba:samba-ad-dc)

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
  # No service starts on install: invoke-rc.d asks policy-rc.d, and 101 says no.
  local policy=/usr/sbin/policy-rc.d
  local made_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod 755 "$policy"
    made_policy=1
  fi
  local status=0
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  [ -z "$made_policy" ] || "${sudo[@]}" rm -f "$policy"
  ombrel_quiet_services "${missing[@]}"
  return "$status"
}

# ombrel_quiet_services PACKAGE...: stops the services of those packages,
# just installed, where one runs anyway (a system that ignores policy-rc.d),
# and disables them.
ombrel_quiet_services() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  local pair service
  for pair in "${OMBREL_PACKAGE_SERVICES[@]}"; do
    printf '%s\n' "$@" | grep -qxF "${pair%%:*}" || continue
    service=${pair#*:}
    if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
      "${sudo[@]}" systemctl disable --now "$service" >/dev/null 2>&1 || true
    elif [ -x "/etc/init.d/$service" ]; then
      "${sudo[@]}" "/etc/init.d/$service" stop >/dev/null 2>&1 || true
      "${sudo[@]}" update-rc.d "$service" disable >/dev/null 2>&1 || true
    fi
  done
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
