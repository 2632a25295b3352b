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
src=$PWD
build=$(cd "${1:-build}" && pwd)
start=$EPOCHREALTIME

say() { printf 'test-devices: %s\n' "$*"; }
fail() {
  say "FAILED: $*" >&2
  failed=1
  exit 1
}
elapsed() { awk -v a="$1" -v b="${2:-$EPOCHREALTIME}" 'BEGIN { printf "%.1f", b - a }'; }

# --- The kernel, once per machine -------------------------------------------
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zentrohost/kernel
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n 1
}
pkg=$(kernel_package)
if [ -z "$pkg" ] && [ "$(id -u)" -eq 0 ]; then
  apt-get update -q >/dev/null || true
  pkg=$(kernel_package)
fi
[ -n "$pkg" ] || fail "apt-cache knows no linux-image-amd64"
kroot=$cache/$pkg
if [ ! -e "$kroot/.unpacked" ]; then
  say "downloading $pkg"
  mkdir -p "$cache"
  rm -rf "$kroot" "$cache"/"$pkg"_*.deb
  (cd "$cache" && apt-get download -q "$pkg" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
  deb=$(ls "$cache"/"$pkg"_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "apt-get download $pkg"
  dpkg-deb -x "$deb" "$kroot"
  rm -f "$deb"
  touch "$kroot/.unpacked"
fi
vmlinuz=$(ls "$kroot"/boot/vmlinuz-* | head -n 1)
modules=$(ls -d "$kroot"/lib/modules/* | head -n 1)

# --- The work folder and everything started in it ---------------------------
w=$(mktemp -d "${TMPDIR:-/tmp}/zentro-devices.XXXXXX")
pids=()
failed=1
finish() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ "$failed" -ne 0 ] && [ -e "$w/console.log" ]; then
    echo "--- guest console (last lines) ---" >&2
    tail -n 40 "$w/console.log" | tr -d '\r' >&2
    echo "--- QEMU ---" >&2
    cat "$w/qemu.out" >&2
  fi
  if [ "${KEEP:-0}" = 1 ]; then say "kept $w"; else rm -rf "$w"; fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- The guest's initramfs -------------------------------------------------
fw_records() { # the example image cut to its first N records and its end record
  head -n "$1" "$build/examples/zentrovane-fw.hex"
  tail -n 1 "$build/examples/zentrovane-fw.hex"
}
r=$w/root
mkdir -p "$r/bin" "$r/lib/modules" "$r/zentro" "$r/proc" "$r/sys" "$r/dev" "$r/tmp"
cp /bin/busybox "$r/bin/busybox"
cp scripts/devices/init "$r/init"
cp scripts/devices/hotplug "$r/zentro/hotplug"
for m in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
  f=$(find "$modules" -name "$m.ko" -o -name "$m.ko.xz" | head -n 1)
  [ -n "$f" ] || fail "no module $m in $pkg"
  case $f in
    *.xz) xz -dc "$f" >"$r/lib/modules/$m.ko" ;;
    *) cp "$f" "$r/lib/modules/$m.ko" ;;
  esac
done
cp "$build/zentrohost" "$r/zentro/zentrohost"
for lib in $(ldd "$build/zentrohost" | grep -o '/[^ ]*'); do
  mkdir -p "$r$(dirname "$lib")"
  cp -L "$lib" "$r$lib"
done
cp tests/fixtures/link-19200.cfg "$r/zentro/station.cfg"
cp examples/filter.rul "$r/zentro/filter.rul"
fw_records 100 >"$r/zentro/fw-short.hex"
fw_records 400 >"$r/zentro/fw.hex"
# The whole session of scenario 1; PORT and DIR are filled in where it runs.
session='connect PORT 19200
baud 57600
serialtest 5
baud 19200
configure DIR/station.cfg
rules DIR/filter.rul
download
firmware PORT DIR/fw-short.hex
y

exit
'
for port in ttyUSB0 ttyS1; do
  printf '%s' "$session" | sed "s|PORT|/dev/$port|; s|DIR|/zentro|g" >"$r/zentro/$port.in"
done
(cd "$r" && find . | cpio -o -H newc --quiet | gzip -1) >"$w/initrd.gz"

# --- Simulators -------------------------------------------------------------
mkfifo "$w/hold"
exec 7<>"$w/hold" # each simulator ends when this script's end closes it
sim() {           # sim NAME [options]: a simulator whose pty path is in $w/NAME.path
  local name=$1
  shift
  "$build/zentrosim" --line-rate --quit-on-eof --log "$w/$name.log" \
    --path-file "$w/$name.path" "$@" <"$w/hold" >/dev/null 2>"$w/$name.err" 7>&- &
  pids+=($!)
  local i
  for i in $(seq 100); do
    [ -s "$w/$name.path" ] && return 0
    sleep 0.05
  done
  fail "zentrosim $name did not start"
}
received() { awk '$1 == "R" { print $3 }' "$w/$1.log"; }
# saw NAME TEXT: whether the device NAME received TEXT
saw() {
  received "$1" | tr -d '\n' | grep -q "$(printf '%s' "$2" | od -An -tx1 | tr -d ' \n')"
}
# The received bytes a line each (lines end at CR or LF), a firmware record
# sent again straight after itself dropped: a loaded machine may hold the
# device's answer past the update's window, and the update then rightly
# sends the record again.
received_lines() {
  received "$1" | awk '{ line = line $1 } $1 == "0d" || $1 == "0a" {
    if (!(line == last && substr(line, 1, 2) == "3a")) print line; else resent++
    last = line; line = "" }
    END { if (line != "") print line; print resent + 0 > "/dev/stderr" }'
}

# The reference: the same session over a pseudo-terminal on this host.
sim ref
printf '%s' "$session" | sed "s|PORT|$(cat "$w/ref.path")|; s|DIR|$r/zentro|g" |
  "$build/zentrohost" >"$w/ref.out" 2>&1 7>&-
grep -q 'Firmware update succeeded' "$w/ref.out" || fail "the session over a pty: $(cat "$w/ref.out")"

# --- The guest ----------------------------------------------------------------
sim usb1
sim uart
for f in con qmp; do mkfifo "$w/$f.in" "$w/$f.out"; done
# This end holds the output FIFOs open too: a QEMU that ends does not end
# their readers.
exec 3<>"$w/con.in" 4<>"$w/qmp.in" 8<>"$w/con.out" 9<>"$w/qmp.out"
cat "$w/con.out" >"$w/console.log" 3>&- 4>&- 7>&- 8>&- 9>&- &
pids+=($!)
cat "$w/qmp.out" >"$w/qmp.log" 3>&- 4>&- 7>&- 8>&- 9>&- &
pids+=($!)
# boot ACCEL: QEMU started on it; its pid in $qemu
boot() {
  accel=$1
  booted=$EPOCHREALTIME
  # Below the simulators: they play the device's timing.
  nice -n 10 qemu-system-x86_64 -accel "$accel" -nodefaults -no-user-config -display none -no-reboot -m 256 \
    -kernel "$vmlinuz" -initrd "$w/initrd.gz" -append "console=ttyS0 quiet loglevel=3 panic=-1" \
    -chardev pipe,id=con,path="$w/con" -serial chardev:con \
    -chardev pipe,id=qmp,path="$w/qmp" -mon chardev=qmp,mode=control \
    -chardev serial,id=uart,path="$(cat "$w/uart.path")" -device isa-serial,chardev=uart \
    -device qemu-xhci,id=xhci \
    -chardev serial,id=usb1,path="$(cat "$w/usb1.path")" \
    -device usb-serial,id=adapter,bus=xhci.0,chardev=usb1,serial=ZV000042 \
    >"$w/qemu.out" 2>&1 3>&- 4>&- 7>&- 8>&- 9>&- &
  qemu=$!
  pids+=($qemu)
}

# wait_for FILE TEXT SECONDS [FROM]: the text in FILE at or after byte FROM
wait_for() {
  local until=$((SECONDS + $3))
  while [ "$SECONDS" -le "$until" ]; do
    tail -c +"$((${4:-0} + 1))" "$1" | grep -qF -- "$2" && return 0
    kill -0 "$qemu" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
size() { stat -c %s "$1"; }

# guest SECONDS COMMAND: run a shell command in the guest; its output in $out
n=0
guest() {
  n=$((n + 1))
  local from
  from=$(size "$w/console.log")
  printf '%s; echo "@@end%d $?"\n' "$2" "$n" >&3
  wait_for "$w/console.log" "@@end$n " "$1" "$from" || fail "no end in $1 s: $2"
  out=$(tail -c +"$((from + 1))" "$w/console.log" | tr -d '\r' | sed -n "/@@end$n /q;p")
}

# qmp JSON: one command, its answer awaited; the answer in $out
q=0
qmp() {
  q=$((q + 1))
  local from
  from=$(size "$w/qmp.log")
  printf '%s\n' "${1%\}}, \"id\": \"c$q\"}" >&4
  if ! wait_for "$w/qmp.log" "\"id\": \"c$q\"" 10 "$from"; then
    local status=0
    kill -0 "$qemu" 2>/dev/null || wait "$qemu" || status=$?
    fail "QMP: no answer to $1 (QEMU $([ "$status" = 0 ] && echo running || echo "ended with status $status"))"
  fi
  out=$(tail -c +"$((from + 1))" "$w/qmp.log" | grep "\"id\": \"c$q\"")
  case $out in *'"error"'*) fail "QMP: $1: $out" ;; esac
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
  wait_for "$w/console.log" "@@ready" 120 "$(size "$w/console.log")" ||
    fail "the guest did not boot in 120 s"
fi
boot_s=$(elapsed "$booted")
say "guest up in $boot_s s ($accel)"
qmp '{"execute": "qmp_capabilities"}'

byid=/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_ZV000042-if00-port0
guest 20 "i=0; until [ -e $byid ] || [ \$i -gt 100 ]; do sleep 0.1; i=\$((i + 1)); done; ls /dev/serial/by-id"
case $out in *"${byid##*/}"*) ;; *) fail "no by-id link for the adapter: $out" ;; esac

# --- 3: ports ------------------------------------------------------------
guest 20 "printf 'ports\nexit\n' | zentrohost 2>&1 | grep -A1 -E 'tty(USB|S)'"
ports=$out
for want in /dev/ttyUSB0 "$byid" 0403:6001 ZV000042 ftdi_sio /dev/ttyS1; do
  case $ports in *"$want"*) ;; *) fail "ports lists no $want: $ports" ;; esac
done
say "3 ports: adapter and UART listed"

# --- 1: the whole session over each driver ---------------------------------
for port in ttyUSB0 ttyS1; do
  t=$EPOCHREALTIME
  guest 240 "zentrohost </zentro/$port.in >/tmp/$port.out 2>&1; grep -c 'Firmware update succeeded' /tmp/$port.out"
  case $out in *1*) ;; *)
    guest 20 "tail -c 2000 /tmp/$port.out"
    fail "session over $port: $out"
    ;;
  esac
  name=usb1
  [ "$port" = ttyS1 ] && name=uart
  received_lines ref >"$w/ref.lines" 2>/dev/null
  received_lines $name >"$w/$name.lines" 2>"$w/$name.resent"
  cmp -s "$w/ref.lines" "$w/$name.lines" ||
    fail "over $port the device received other bytes than over a pty ($(received ref | wc -l) vs $(received $name | wc -l))"
  say "1 $port: session passed in $(elapsed "$t") s, $(received $name | wc -l) bytes received as over a pty ($(cat "$w/$name.resent") records resent after a late answer)"
done

# --- 2 and 4: pulled and plugged back, in one session ------------------------
plugs=1
unplug() {
  qmp '{"execute": "device_del", "arguments": {"id": "adapter"}}'
  wait_for "$w/qmp.log" '"DEVICE_DELETED"' 10 "$from_qmp" || fail "the adapter was not removed"
}
replug() { # replug [sim options]: a fresh simulator behind the adapter
  local old=usb$plugs
  # The old port gone first, its link too: mdev may still be working
  # through the removal, and would take the new node and link with it.
  guest 20 "i=0; while [ -L $byid ] || [ -e /dev/ttyUSB0 ]; do [ \$i -gt 100 ] && break; sleep 0.1; i=\$((i + 1)); done; [ -L $byid ] || [ -e /dev/ttyUSB0 ] || echo gone"
  case $out in *gone*) ;; *) fail "the pulled adapter's node or link stays" ;; esac
  plugs=$((plugs + 1))
  sim "usb$plugs" "$@"
  qmp "{\"execute\": \"chardev-remove\", \"arguments\": {\"id\": \"$old\"}}"
  qmp "{\"execute\": \"chardev-add\", \"arguments\": {\"id\": \"usb$plugs\", \"backend\": {\"type\": \"serial\", \"data\": {\"device\": \"$(cat "$w/usb$plugs.path")\"}}}}"
  qmp "{\"execute\": \"device_add\", \"arguments\": {\"driver\": \"usb-serial\", \"id\": \"adapter\", \"bus\": \"xhci.0\", \"chardev\": \"usb$plugs\", \"serial\": \"ZV000042\"}}"
  guest 20 "i=0; until [ -e $byid ] || [ \$i -gt 100 ]; do sleep 0.1; i=\$((i + 1)); done; ls -l $byid"
  case $out in *"-> ../../ttyUSB0"*) ;; *) fail "plugged back, not as ttyUSB0: $out" ;; esac
}
# to SECONDS LINE: one line to the utility of the session
to() { guest "$1" "echo '$2' >&5"; }

# QEMU 7.2 may end (no message, no answer to QMP) when the adapter is pulled
# while bytes stream back to the guest: the serial test's device stops
# echoing after 150 bytes, and the adapter is pulled while the utility waits
# up to a second for the next echo, a read blocked in the driver.
from_qmp=$(size "$w/qmp.log")
unplug
replug --echo-stop-after 150

guest 10 "mkfifo /tmp/in; zentrohost </tmp/in >/dev/console 2>&1 & exec 5>/tmp/in"
con=$(size "$w/console.log")
to 10 "configure /zentro/station.cfg"
to 10 "rules /zentro/filter.rul"
to 10 "connect $byid 19200"
wait_for "$w/console.log" "Connected at 19200" 20 "$con" || fail "connect by the by-id name"

# 4: the port held, a second utility is refused it.
guest 20 "printf 'connect /dev/ttyUSB0 19200\nexit\n' | zentrohost 2>&1 | grep -E 'Error|Connected'"
case $out in *"cannot open COM port /dev/ttyUSB0: Device or resource busy"*) ;; *) fail "a second utility: $out" ;; esac
say "4 second utility refused: $(echo "$out" | head -n 1)"

# pull STAGE TEXT: the adapter pulled once TEXT shows; the loss must follow.
pull() {
  local stage=$1
  wait_for "$w/console.log" "$2" 30 "$con" || fail "$stage: no '$2'"
  from_qmp=$(size "$w/qmp.log")
  local at=$(size "$w/console.log") t=$EPOCHREALTIME
  unplug
  # A read or a write finds the device gone, whichever comes first.
  wait_for "$w/console.log" "Command> " 10 "$at" || fail "$stage: no prompt after the pull"
  local back
  back=$(elapsed "$t")
  lost=$(tail -c +"$((at + 1))" "$w/console.log" | tr -d '\r')
  case $lost in
    *"Error: could not read on COM port $byid: Input/output error"*"Return code 26, system error code 5"*) how=read ;;
    *"got error on port $byid: Input/output error"*) how=write ;;
    *"got error on port $byid: No such device"*) how=write ;;
    *) fail "$stage: no lost-device message: $lost" ;;
  esac
  con=$(size "$w/console.log")
  say "2 $stage: pulled, the $how found the device gone, prompt back in $back s"
}

to 10 "serialtest 2000"
pull mid-serialtest ".."
replug --silent-at 3
to 10 "connect $byid 19200"
wait_for "$w/console.log" "Connected at 19200" 20 "$con" || fail "connect after the replug"
to 10 "download"
sleep 1
pull mid-download "Connected at 19200"
replug
to 10 "connect $byid 19200"
wait_for "$w/console.log" "Connected at 19200" 20 "$con" || fail "connect after the second replug"
to 10 "disconnect"
to 10 "firmware $byid /zentro/fw.hex"
to 10 "y"
wait_for "$w/console.log" "Type the Enter key" 20 "$con" || fail "firmware: no warning"
to 10 ""
pull mid-firmware "% ====="
case $lost in *"Error: Firmware update stopped at record "*"power-cycle it and run the firmware update again."*) ;;
  *) fail "mid-firmware: no guidance: $lost" ;; esac
replug
to 10 "connect $byid 19200"
wait_for "$w/console.log" "Connected at 19200" 20 "$con" || fail "connect after the third replug"
to 10 "dconfigure"
wait_for "$w/console.log" "N0CALL" 20 "$con" || fail "the configuration was not kept"
guest 20 "echo exit >&5; wait; echo \"@@utility ended \$?\""
case $out in *"@@utility ended 0"*) ;; *) fail "the utility did not end with 0: $out" ;; esac
# What each device on the adapter got: the serial test; a connect and the
# download; a connect, the reset and records but not the end record; a connect.
saw usb2 serialtest || fail "the device pulled mid-serialtest got no serial test"
for n in 2 3 4 5; do saw "usb$n" version || fail "the device behind plug $n got no connect"; done
saw usb4 "reset" && saw usb4 "$(head -n 1 "$r/zentro/fw.hex" | tr -d '\r')" ||
  fail "the device pulled mid-firmware got no records"
! saw usb4 ":00000001FF" || fail "the device pulled mid-firmware got the end record"
say "2 replugged four times as ttyUSB0, reached by its by-id name in the same session"

printf 'poweroff -f\n' >&3
for i in $(seq 100); do kill -0 "$qemu" 2>/dev/null || break; sleep 0.1; done
failed=0
say "passed in $(elapsed "$start") s (boot $boot_s s)"
