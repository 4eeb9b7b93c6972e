#!/usr/bin/env bash
# Runs a command on a private headless Wayland desktop: mutter, gnome-shell or
# kwin, inside a D-Bus session of its own with a private HOME and runtime dir,
# an unlocked gnome-keyring and PulseAudio with a 16 kHz mono null sink "vsink".
# Usage: with-desktop-stack.sh mutter|gnome-shell|kwin COMMAND...
# The command sees ZORVAN_DESKTOP_STACK=<compositor> once it runs, or
# ZORVAN_DESKTOP_STACK_FAILURE=<reason> when the compositor did not start, so
# its tests can skip (or fail under CI) with the reason.
set -euo pipefail

compositor=${1:?usage: with-desktop-stack.sh mutter|gnome-shell|kwin COMMAND...}
shift

if [ -z "${ZORVAN_DESKTOP_STACK_BUS:-}" ]; then
  export ZORVAN_DESKTOP_STACK_BUS=1
  exec dbus-run-session -- "$0" "$compositor" "$@"
fi
unset DISPLAY WAYLAND_DISPLAY ZORVAN_DESKTOP_STACK ZORVAN_DESKTOP_STACK_FAILURE

stack_dir=$(mktemp -d /tmp/zorvan-desktop.XXXXXX)
export HOME="$stack_dir/home"
export XDG_RUNTIME_DIR="$stack_dir/run"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_SESSION_TYPE=wayland
export GDK_BACKEND=wayland

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" >/dev/null 2>&1 || true; done
  pulseaudio --kill >/dev/null 2>&1 || true
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do wait "$pid" >/dev/null 2>&1 || true; done
  rm -rf "$stack_dir"
}
trap cleanup EXIT

keyring_env=$(echo -n test | gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null || true)
keyring_pid=$(printf '%s\n' "$keyring_env" | sed -n 's/^GNOME_KEYRING_PID=//p')
if [ -n "$keyring_env" ]; then eval "export $(printf '%s\n' "$keyring_env" | tr '\n' ' ')"; fi

pulseaudio -n --daemonize=yes --exit-idle-time=-1 \
  -L module-native-protocol-unix \
  -L "module-null-sink sink_name=vsink rate=16000 channels=1 format=s16le" >/dev/null 2>&1 || true
for _ in $(seq 1 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
# A silent stream keeps the null sink's monitor running at a microphone's pace.
pacat -p -d vsink --rate=16000 --channels=1 --format=s16le --latency-msec=20 /dev/zero >/dev/null 2>&1 &
pids+=($!)

log="$stack_dir/compositor.log"
socket=""
case "$compositor" in
  mutter)
    socket=wl-mutter
    export XDG_CURRENT_DESKTOP=GNOME
    mutter --headless --wayland --no-x11 --wayland-display=$socket --virtual-monitor 1280x800 >"$log" 2>&1 &
    ;;
  gnome-shell)
    socket=wl-gshell
    export XDG_CURRENT_DESKTOP=GNOME
    DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS gnome-shell --headless --wayland --no-x11 \
      --wayland-display=$socket --virtual-monitor 1280x800 >"$log" 2>&1 &
    ;;
  kwin)
    socket=wl-kwin
    export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
    # The installed binary carries a file capability a container cannot grant; a plain copy runs.
    mkdir -p "$stack_dir/kwin"
    cp /usr/bin/kwin_wayland "$stack_dir/kwin/kwin_wayland"
    QT_QPA_PLATFORM=wayland-org.kde.kwin.qpa "$stack_dir/kwin/kwin_wayland" --virtual --width 1280 --height 800 \
      --socket $socket --no-lockscreen --no-global-shortcuts --no-kactivities >"$log" 2>&1 &
    ;;
  *)
    echo "unknown compositor: $compositor" >&2
    exit 2
    ;;
esac
compositor_pid=$!
pids+=("$compositor_pid")

ready=0
for _ in $(seq 1 150); do
  if ! kill -0 "$compositor_pid" 2>/dev/null; then break; fi
  if [ -S "$XDG_RUNTIME_DIR/$socket" ]; then
    case "$compositor" in
      mutter | gnome-shell)
        gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop \
          --object-path /org/gnome/Mutter/RemoteDesktop >/dev/null 2>&1 && ready=1
        ;;
      *) ready=1 ;;
    esac
  fi
  [ "$ready" = 1 ] && break
  sleep 0.2
done

if [ "$ready" = 1 ] && [ "$compositor" != kwin ]; then
  # The seat has no keyboard, so no window keyboard focus, until a key was pressed.
  /usr/bin/python3 "$(dirname "$0")/mutter-seat-keyboard.py" >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
fi

if [ "$ready" = 1 ]; then
  export WAYLAND_DISPLAY=$socket
  export ZORVAN_DESKTOP_STACK=$compositor
else
  reason="$compositor did not start: $(tail -n 3 "$log" 2>/dev/null | tr '\n' ' ')"
  echo "$reason" >&2
  export ZORVAN_DESKTOP_STACK_FAILURE="$reason"
fi

set +e
"$@"
status=$?
set -e
exit $status
