#!/usr/bin/env bash
# The installed launcher in a folder it cannot write keeps config.ini in
# $XDG_CONFIG_HOME/cobalune/, unless that folder already holds one; in a writable folder it
# stays beside the executable.
#
# The launcher runs without a display: it reads config.ini first and then stops at GTK's
# "cannot open display" (GTK 4.8) or "Failed to open display" (GTK 4.18). A config.ini holding ChannelIndex=<word> ends it earlier with the
# start-up error naming <word> on stderr, which shows which config.ini it read.
#
# Making the program's folder read-only for it:
# - an ordinary user: chmod a-w;
# - root, where mode bits stop nothing: a read-only bind mount of the folder in a private mount
#   namespace (unshare -m), seen by the launcher alone and gone when it ends;
# - root without the right to mount (a container without CAP_SYS_ADMIN): the launcher runs as
#   nobody (setpriv), for whom the root-owned folder is not writable.
# COBALUNE_READONLY_METHOD=chmod|mount|nobody picks one by hand.
source "$(dirname "$0")/common.sh" "$@"
need unshare setpriv

install_into "$work/prefix"
bin=$work/prefix/bin

# shellcheck disable=SC2016  # the quoted "$1" is the inner shell's
if [ "$(id -u)" -ne 0 ]; then
  method="chmod"
elif unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"' sh "$bin" \
  2>/dev/null; then
  method=mount
else
  method=nobody
fi
method=${COBALUNE_READONLY_METHOD:-$method}
echo "read-only folder by: $method"
nobody=65534
if [ "$method" = nobody ]; then
  chmod 755 "$work"  # the prefix must be reachable for nobody
fi

# A configuration folder as $XDG_CONFIG_HOME: $1, holding cobalune/config.ini with $2 when given.
make_xdg() {
  mkdir -p "$1"
  if [ -n "${2:-}" ]; then
    mkdir -p "$1/cobalune"
    printf '%s\n' "$2" >"$1/cobalune/config.ini"
  fi
  if [ "$method" = nobody ]; then chown -R "$nobody:$nobody" "$1"; fi
}

# Starts the installed launcher without a display, with XDG_CONFIG_HOME=$2; $1 is "readonly" or
# "writable" for its folder. stderr goes to $work/stderr; the exit status is ignored (without a
# display it always fails).
launch() {
  local run=(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS GDK_BACKEND=x11
             NO_AT_BRIDGE=1 XDG_CONFIG_HOME="$2" "$bin/cobalune")
  if [ "$1" = readonly ]; then
    # shellcheck disable=SC2016  # the quoted "$1" is the inner shell's
    case $method in
      chmod)
        chmod a-w "$bin"
        timeout 120 "${run[@]}" 2>"$work/stderr" || true
        chmod u+w "$bin"
        ;;
      mount)
        timeout 120 unshare -m sh -c '
          mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 90
          if touch "$1/.writable" 2>/dev/null; then echo "the folder is still writable" >&2; exit 91; fi
          shift
          exec "$@"' sh "$bin" "${run[@]}" 2>"$work/stderr" || true
        ;;
      nobody)
        timeout 120 setpriv --reuid="$nobody" --regid="$nobody" --clear-groups -- \
          "${run[@]}" 2>"$work/stderr" || true
        ;;
      *) fail "unknown method $method" ;;
    esac
  else
    timeout 120 "${run[@]}" 2>"$work/stderr" || true
  fi
  if grep -q 'the folder is still writable' "$work/stderr"; then fail "the folder stayed writable"; fi
}

expect_config_read() {  # $1: the word of the config.ini that must have been read; $2: case
  grep -q "'$1' is not a valid integer value" "$work/stderr" || {
    cat "$work/stderr" >&2
    fail "$2: the launcher did not read the config.ini holding ChannelIndex=$1"
  }
}

# 1. Read-only folder: config.ini comes from $XDG_CONFIG_HOME/cobalune/.
make_xdg "$work/xdg" "$(printf '[System]\nChannelIndex=fromxdg')"
launch readonly "$work/xdg"
expect_config_read fromxdg "read-only folder"
[ "$(ls -A "$bin")" = cobalune ] || fail "read-only folder: something was left beside the launcher"

# 2. The configuration folder is made on first use, private to the user.
make_xdg "$work/empty"
launch readonly "$work/empty/nested"
if grep -q 'Application Error' "$work/stderr"; then
  cat "$work/stderr" >&2
  fail "without config.ini the launcher must get past loading"
fi
[ -d "$work/empty/nested/cobalune" ] || fail "$work/empty/nested/cobalune was not created"
for folder in "$work/empty/nested" "$work/empty/nested/cobalune"; do
  [ "$(stat -c %a "$folder")" = 700 ] || fail "$folder has mode $(stat -c %a "$folder"), not 700"
done

# 3. A read-only folder that holds a config.ini keeps using it.
printf '[System]\nChannelIndex=besideexe\n' >"$bin/config.ini"
launch readonly "$work/xdg"
expect_config_read besideexe "read-only folder with config.ini"
rm "$bin/config.ini"

# 4. A writable folder (the build folder, an unpacked portable copy) stays the place, and the
#    check of it leaves nothing behind.
launch writable "$work/xdg"
if grep -q "fromxdg" "$work/stderr"; then
  cat "$work/stderr" >&2
  fail "writable folder: the launcher read the user's config.ini instead of its own"
fi
grep -Eq 'cannot open display|Failed to open display' "$work/stderr" || {
  cat "$work/stderr" >&2
  fail "writable folder: the launcher did not get past loading its configuration"
}
[ "$(ls -A "$bin")" = cobalune ] || fail "writable folder: something was left beside the launcher"
echo "config.ini goes to \$XDG_CONFIG_HOME/cobalune/ only when the launcher's folder is read-only"
