# Shared by the scripts that drive the real window on a virtual X server (the
# end-to-end test, the screenshots): the server, a private home, the window,
# the pointer, and the digest as the window shows it.
# shellcheck shell=bash disable=SC2034 # the control places are for the scripts that source this

# ombrel_under_xvfb MARK SCRIPT ARGS...: runs the script again under its own
# virtual X server unless MARK is set, which says that it already is.
ombrel_under_xvfb() {
  local mark=$1
  shift
  [ -n "${!mark:-}" ] && return 0
  export "$mark=1"
  exec xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" bash "$@"
}

# ombrel_private_home DIR: a home, runtime and temporary directory of its own
# under DIR, so that nothing of the user's is read or written.
ombrel_private_home() {
  mkdir -p "$1/home" "$1/runtime" "$1/tmp"
  chmod 700 "$1/runtime"
  export HOME=$1/home XDG_CONFIG_HOME=$1/home/.config XDG_RUNTIME_DIR=$1/runtime TMPDIR=$1/tmp
  export QT_QPA_PLATFORM=xcb
  unset QT_QPA_PLATFORMTHEME
}

# ombrel_start PROGRAM LOG: starts the program, its output to LOG, and waits for
# its window; sets pid and window. Fails when no window appears.
ombrel_start() {
  "$1" >"$2" 2>&1 &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Ombrel v1\.0$' | head -n 1) || return 1
  [ -n "$window" ] || return 1
  timeout 10 xdotool windowfocus --sync "$window"
}

# ombrel_stop: ends the program started by ombrel_start, if it still runs.
ombrel_stop() {
  if [ -n "${pid:-}" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}

# The middles of the controls in the window's client area, and two more places
# for the pointer: the backup box and the progress bar. MD5Button shares
# RC4Button's place.
file_edit=(136 82)
key_edit=(144 126)
run_button=(143 161)
alg_box=(144 26)
backup_box=(60 195)
progress_bar=(140 232)

# click X Y: a click at a point of the window's client area.
click() {
  xdotool mousemove --sync --window "$window" "$1" "$2" click 1
}

# point X Y: the pointer moved there, as for a hint.
point() {
  xdotool mousemove --sync --window "$window" "$1" "$2"
}

# ombrel_md5_text FILE: md5sum's digest as the window shows it, upper case in
# four groups of eight.
ombrel_md5_text() {
  md5sum -- "$1" | cut -c 1-32 | tr 'a-f' 'A-F' | sed -E 's/(.{8})(.{8})(.{8})(.{8})/\1 \2 \3 \4/'
}
