#!/bin/bash
# The utility against the kernel's own serial drivers: a QEMU guest boots
# Debian's kernel with a USB serial adapter (ftdi_sio, ttyUSB0) and a second
# UART (8250, ttyS1), each wired to a zentrosim pseudo-terminal on this host.
# One boot runs every scenario:
#   1 a whole session (connect, baud 57600, serial test, download, firmware)
#     over ttyUSB0 and over ttyS1: the simulated device receives the same
#     bytes as from the same session over a pseudo-terminal;
#   2 the adapter pulled mid-serialtest, mid-download and mid-firmware (QMP
#     device_del): the lost-device path, then plugged back (device_add, to a
#     fresh simulator, as a power-cycled device) and reached by its
#     /dev/serial/by-id name in the same session;
#   3 ports lists the adapter (by-id name, 0403:6001, product, serial,
#     driver) and the UART;
#   4 a second utility is refused the port the first holds.
# Debian's kernel package is downloaded once (apt-get download, unpacked,
# not installed) into ${XDG_CACHE_HOME:-~/.cache}/zentrohost/kernel.
#   test-devices.sh [build-dir]    (KEEP=1 keeps the work folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
tag=test-devices
. scripts/devices/lib.sh

kernel amd64 amd64
cp /bin/busybox "$r/bin/busybox"
add_modules "$r" usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio
cp "$build/zentrohost" "$r/zentro/zentrohost"
for lib in $(ldd "$build/zentrohost" | grep -o '/[^ ]*'); do
  mkdir -p "$r$(dirname "$lib")"
  cp -L "$lib" "$r$lib"
done
for port in ttyUSB0 ttyS1; do
  session_for "/dev/$port" /zentro >"$r/zentro/$port.in"
done
pack

# The reference: the same session over a pseudo-terminal on this host.
reference "$r/zentro"

# --- The guest ----------------------------------------------------------------
sim usb1
sim uart
# boot ACCEL: QEMU started on it
boot() {
  accel=$1
  start_qemu qemu-system-x86_64 -accel "$accel" -m 256 \
    -kernel "$vmlinuz" -initrd "$w/initrd.gz" -append "console=ttyS0 quiet loglevel=3 panic=-1 no_timer_check" \
    -chardev serial,id=uart,path="$(cat "$w/uart.path")" -device isa-serial,chardev=uart
}

# KVM where it works; a /dev/kvm that takes the guest but never runs it
# costs one short wait before TCG.
booted_ok=0
if [ -w /dev/kvm ] && [ "${ZENTRO_ACCEL:-kvm}" = kvm ]; then
  boot kvm
  if wait_for "$w/console.log" "@@ready" 10; then
    booted_ok=1
  else
    say "KVM did not bring the guest up in 10 s: TCG"
    kill "$qemu"
    wait "$qemu" 2>/dev/null || true
  fi
fi
if [ "$booted_ok" = 0 ]; then
  boot tcg
  booted 120 "$(size "$w/console.log")"
fi
boot_s=$(elapsed "$booted")
say "guest up in $boot_s s ($accel)"
qmp '{"execute": "qmp_capabilities"}'

has_adapter

# --- 3: ports ------------------------------------------------------------
lists_ports 'tty(USB|S)' /dev/ttyUSB0 "$byid" 0403:6001 ZV000042 ftdi_sio /dev/ttyS1
say "3 ports: adapter and UART listed"

# --- 1: the whole session over each driver ---------------------------------
for port in ttyUSB0 ttyS1; do
  t=$EPOCHREALTIME
  name=usb1
  [ "$port" = ttyS1 ] && name=uart
  guest_session $port $name 240
  say "1 $port: session passed in $(elapsed "$t") s, $(received $name | wc -l) bytes received as over a pty ($resent records resent after a late answer)"
done

# --- 2 and 4: pulled and plugged back, in one session ------------------------
# QEMU 7.2 may end (no message, no answer to QMP) when the adapter is pulled
# while bytes stream back to the guest: the serial test's device stops
# echoing after 150 bytes, and the adapter is pulled while the utility waits
# up to a second for the next echo, a read blocked in the driver.
from_qmp=$(size "$w/qmp.log")
unplug
replug --echo-stop-after 150

start_session
to 10 "configure /zentro/station.cfg"
to 10 "rules /zentro/filter.rul"
ask 20 "connect $byid 19200" "Connected at 19200" "connect by the by-id name"

# 4: the port held, a second utility is refused it.
refused_while_held
say "4 second utility refused: $(echo "$out" | head -n 1)"

to 10 "serialtest 2000"
pull mid-serialtest ".."
replug --silent-at 3
ask 20 "connect $byid 19200" "Connected at 19200" "connect after the replug"
to 10 "download"
sleep 1
pull mid-download "Connected at 19200"
replug
ask 20 "connect $byid 19200" "Connected at 19200" "connect after the second replug"
to 10 "disconnect"
to 10 "firmware $byid /zentro/fw.hex"
ask 20 "y" "Type the Enter key" "firmware: no warning"
to 10 ""
pull mid-firmware "% ====="
case $lost in *"Error: Firmware update stopped at record "*"power-cycle it and run the firmware update again."*) ;;
  *) fail "mid-firmware: no guidance: $lost" ;; esac
replug
ask 20 "connect $byid 19200" "Connected at 19200" "connect after the third replug"
ask 20 "dconfigure" "N0CALL" "the configuration was not kept"
end_session
# What each device on the adapter got: the serial test; a connect and the
# download; a connect, the reset and records but not the end record; a connect.
saw usb2 serialtest || fail "the device pulled mid-serialtest got no serial test"
for n in 2 3 4 5; do saw "usb$n" version || fail "the device behind plug $n got no connect"; done
saw usb4 "reset" && saw usb4 "$(head -n 1 "$r/zentro/fw.hex" | tr -d '\r')" ||
  fail "the device pulled mid-firmware got no records"
! saw usb4 ":00000001FF" || fail "the device pulled mid-firmware got the end record"
say "2 replugged four times as ttyUSB0, reached by its by-id name in the same session"

poweroff
failed=0
say "passed in $(elapsed "$start") s (boot $boot_s s)"
