#!/bin/sh
# Runs the utility with COM1 mapped to a simulated Zentrovane (zentrosim with
# the line rate modelled); the simulator is stopped when the utility exits.
# Usage: scripts/run-with-sim.sh [build-dir]
#
# "exit" and the end of input leave the same way: the simulator is stopped,
# what a download left in it is shown, its folder is removed, and the status
# is 0. Ctrl-C at a terminal reaches the whole foreground group: the utility
# cancels what it was doing or starts a fresh prompt, and this script waits
# on; the simulator runs in a session of its own, out of the terminal's reach,
# so it is still there for the next command. Signals that end the utility
# (TERM, HUP) end the script after the same clean-up.
set -eu
build=${1:-build}
dir=$(mktemp -d)
sim=
finish() {
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The simulator reads a pipe only this script writes to: however the script
# ends, even killed outright with no trap run, the pipe closes and the
# simulator quits rather than outliving it. The utility does not hold it.
mkfifo "$dir/hold"
setsid "$build/zentrosim" --line-rate --quit-on-eof --path-file "$dir/path" \
  --download-save "$dir/device" <"$dir/hold" >/dev/null &
sim=$!
exec 9>"$dir/hold"

tries=0
while [ ! -s "$dir/path" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$sim" 2>/dev/null; then
    echo "zentrosim did not start" >&2
    exit 1
  fi
  sleep 0.1
done
port=$(cat "$dir/path")
echo "A simulated Zentrovane is on COM1 ($port): try \"connect 1\", \"baud 9600\", \"serialtest 2\","
echo "\"download\", \"firmware 1 $build/examples/zentrovane-fw.hex\"; what a download leaves in"
echo "the device is shown when you leave."

# The utility answers Ctrl-C itself; the shell runs a trap only once the
# utility has returned.
trap ':' INT
status=0
ZENTROVANE_COM1=$port "$build/zentrohost" 9>&- || status=$?
trap 'exit 130' INT
if [ -s "$dir/device.txt" ]; then
  echo
  echo "The simulated Zentrovane now holds:"
  cat "$dir/device.txt"
fi
# Status 1 is the end of standard input, an ordinary way to leave.
[ "$status" -eq 1 ] && status=0
exit "$status"
