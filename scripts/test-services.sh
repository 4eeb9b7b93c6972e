# Sourced by the test stacks: an unlocked gnome-keyring and PulseAudio with a
# 16 kHz mono null sink "vsink", on the D-Bus session bus already running.
# start_test_services starts both; stop_test_services ends them again.

start_test_services() {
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
  # An idle null sink feeds its monitor in 2 s blocks; a silent stream keeps it
  # running at a microphone's pace.
  pacat -p -d vsink --rate=16000 --channels=1 --format=s16le --latency-msec=20 /dev/zero >/dev/null 2>&1 &
  silence_pid=$!
  # The monitor's first block takes a while; let it pass before the tests start.
  timeout 5 parec -d vsink.monitor --rate=16000 --channels=1 --format=s16le --latency-msec=20 2>/dev/null |
    head -c 320 >/dev/null || true
}

stop_test_services() {
  [ -n "${silence_pid:-}" ] && kill "$silence_pid" >/dev/null 2>&1 || true
  pulseaudio --kill >/dev/null 2>&1 || true
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" >/dev/null 2>&1 || true
}
