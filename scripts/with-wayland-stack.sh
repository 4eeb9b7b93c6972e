#!/usr/bin/env bash
# Runs a command beside a private headless Wayland compositor: its own runtime
# directory, a D-Bus session bus, an unlocked gnome-keyring and PulseAudio (as
# with-test-stack.sh) and no X display. Usage: with-wayland-stack.sh COMPOSITOR COMMAND...
# COMPOSITOR: sway, mutter, gnome-shell or kwin. The command sees XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY
# (a path) and the compositor's own variables. When the compositor cannot start,
# the command still runs, with ZORVAN_WAYLAND_UNAVAILABLE holding the reason,
# so its tests can say why they did not run.
set -euo pipefail

compositor=${1:?usage: with-wayland-stack.sh COMPOSITOR COMMAND...}
shift

if [ -z "${ZORVAN_WAYLAND_STACK:-}" ]; then
  export ZORVAN_WAYLAND_STACK=1
  # The compositor runs as another user when we are root, and its bar hosts
  # the tray on this bus: let every user of this machine connect.
  bus_config=$(mktemp /tmp/zorvan-bus.XXXXXX)
  cat >"$bus_config" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default">
    <allow user="*"/>
  </policy>
</busconfig>
CONF
  export ZORVAN_BUS_CONFIG="$bus_config"
  exec dbus-run-session --config-file="$bus_config" -- "$0" "$compositor" "$@"
fi

stack_dir=$(mktemp -d /tmp/zorvan-wayland.XXXXXX)
chmod 755 "$stack_dir"
export HOME="$stack_dir/home"
export XDG_RUNTIME_DIR="$stack_dir/run"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
compositor_run="$stack_dir/compositor-run"
compositor_home="$stack_dir/compositor-home"
mkdir -p "$compositor_run" "$compositor_home"
chmod 700 "$compositor_run"
unset DISPLAY
# Services the bus starts on demand (dconf, the accessibility bus) get the
# stack's home and runtime directory too, or settings land in the real home.
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR >/dev/null 2>&1 || true

# shellcheck source=scripts/test-services.sh
. "$(dirname "$0")/test-services.sh"

cleanup() {
  [ -n "${keyboard_pid:-}" ] && kill "$keyboard_pid" >/dev/null 2>&1 || true
  if [ -n "${compositor_pid:-}" ]; then
    kill "$compositor_pid" >/dev/null 2>&1 || true
    wait "$compositor_pid" 2>/dev/null || true
  fi
  stop_test_services
  # GTK clients start the document portal, whose file system sits in the runtime directory.
  fusermount3 -u -z "$XDG_RUNTIME_DIR/doc" >/dev/null 2>&1 || fusermount -u -z "$XDG_RUNTIME_DIR/doc" >/dev/null 2>&1 || true
  rm -rf "$stack_dir"
  [ -n "${ZORVAN_BUS_CONFIG:-}" ] && rm -f "$ZORVAN_BUS_CONFIG"
}
trap cleanup EXIT

# Compositors that refuse root (sway) run as an unprivileged user with a
# runtime directory of their own; everything else here stays root.
as_compositor_user() {
  if [ "$(id -u)" -eq 0 ]; then
    chown "$(id -u nobody):$(id -g nobody)" "$compositor_run" "$compositor_home"
    exec setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups -- "$@"
  else
    exec "$@"
  fi
}

wait_for() { # seconds, test command...
  local tries=$(($1 * 10))
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

unavailable() {
  export ZORVAN_WAYLAND_UNAVAILABLE="$*"
  echo "with-wayland-stack: $*" >&2
}

start_sway() {
  if ! command -v sway >/dev/null; then
    unavailable "sway is not installed"
    return
  fi
  local config="$stack_dir/sway.conf"
  cat >"$config" <<'CONF'
output HEADLESS-1 resolution 1280x800
xwayland disable
bar {
  position top
  status_command true
  tray_output *
}
CONF
  chmod 644 "$config"
  HOME="$compositor_home" XDG_RUNTIME_DIR="$compositor_run" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman as_compositor_user sway -c "$config" >"$stack_dir/sway.log" 2>&1 &
  compositor_pid=$!
  if ! wait_for 10 test -S "$compositor_run/wayland-1"; then
    unavailable "sway did not start: $(tail -n 3 "$stack_dir/sway.log" | tr '\n' ' ')"
    return
  fi
  export WAYLAND_DISPLAY="$compositor_run/wayland-1"
  SWAYSOCK=$(ls "$compositor_run"/sway-ipc.*.sock 2>/dev/null | head -n 1)
  export SWAYSOCK
  export XDG_CURRENT_DESKTOP=sway
  # The seat has no keyboard, and so no keyboard focus, until one exists.
  wtype -s 2000000000 "" >/dev/null 2>&1 &
  keyboard_pid=$!
  if ! wait_for 10 sh -c 'swaymsg -t get_inputs | grep -q "\"type\": \"keyboard\""'; then
    unavailable "sway's seat got no keyboard"
    return
  fi
  # The bar hosts the tray; its watcher must be on the bus before anything registers.
  wait_for 10 sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true' ||
    echo "with-wayland-stack: swaybar registered no tray watcher" >&2
}

# mutter and gnome-shell, headless, as root with the runtime directory of the stack.
start_mutter() { # compositor command...
  local name=$1
  shift
  if ! command -v "$1" >/dev/null; then
    unavailable "$name is not installed"
    return
  fi
  "$@" --headless --wayland --no-x11 --wayland-display=wl-zorvan --virtual-monitor 1280x800 \
    >"$stack_dir/$name.log" 2>&1 &
  compositor_pid=$!
  if ! wait_for 20 sh -c "test -S '$XDG_RUNTIME_DIR/wl-zorvan' && gdbus introspect --session \
      --dest org.gnome.Mutter.RemoteDesktop --object-path /org/gnome/Mutter/RemoteDesktop >/dev/null 2>&1"; then
    unavailable "$name did not start: $(tail -n 3 "$stack_dir/$name.log" | tr '\n' ' ')"
    return
  fi
  export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/wl-zorvan"
  export XDG_CURRENT_DESKTOP=GNOME
  # The seat has no keyboard, and so no keyboard focus, until a remote desktop
  # session pressed a key.
  /usr/bin/python3 "$(dirname "$0")/mutter-seat-keyboard.py" >"$stack_dir/keyboard.log" 2>&1 &
  keyboard_pid=$!
  wait_for 10 grep -q keyboard "$stack_dir/keyboard.log" || unavailable "$name's seat got no keyboard"
}

start_kwin() {
  if ! command -v kwin_wayland >/dev/null; then
    unavailable "kwin_wayland is not installed"
    return
  fi
  # The installed binary carries a file capability a container cannot grant;
  # a plain copy, still named kwin_wayland, runs.
  mkdir -p "$stack_dir/kwin"
  cp "$(command -v kwin_wayland)" "$stack_dir/kwin/kwin_wayland"
  QT_QPA_PLATFORM=wayland-org.kde.kwin.qpa "$stack_dir/kwin/kwin_wayland" --virtual --width 1280 --height 800 \
    --socket wl-zorvan --no-lockscreen --no-global-shortcuts --no-kactivities >"$stack_dir/kwin.log" 2>&1 &
  compositor_pid=$!
  if ! wait_for 20 test -S "$XDG_RUNTIME_DIR/wl-zorvan"; then
    unavailable "kwin did not start: $(tail -n 3 "$stack_dir/kwin.log" | tr '\n' ' ')"
    return
  fi
  export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/wl-zorvan"
  export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
}

start_test_services
export XDG_SESSION_TYPE=wayland
export ZORVAN_WAYLAND_COMPOSITOR="$compositor"
case "$compositor" in
sway) start_sway ;;
mutter) start_mutter mutter mutter ;;
gnome-shell) DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS start_mutter gnome-shell gnome-shell ;;
kwin) start_kwin ;;
*) unavailable "unknown compositor $compositor" ;;
esac

"$@"
