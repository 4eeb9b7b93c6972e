#!/usr/bin/env bash
# Runs a command inside a private headless desktop: Xvfb, a D-Bus session bus,
# an unlocked gnome-keyring, PulseAudio with a 16 kHz mono null sink "vsink",
# and openbox. Nothing of the user's own session is touched.
set -euo pipefail

if [ -z "${ZORVAN_TEST_STACK:-}" ]; then
  export ZORVAN_TEST_STACK=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi

stack_dir=$(mktemp -d /tmp/zorvan-stack.XXXXXX)
export HOME="$stack_dir/home"
export XDG_RUNTIME_DIR="$stack_dir/run"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# shellcheck source=scripts/test-services.sh
. "$(dirname "$0")/test-services.sh"

cleanup() {
  stop_test_services
  [ -n "${openbox_pid:-}" ] && kill "$openbox_pid" >/dev/null 2>&1 || true
  rm -rf "$stack_dir"
}
trap cleanup EXIT

start_test_services

openbox >/dev/null 2>&1 &
openbox_pid=$!
sleep 0.3

"$@"
