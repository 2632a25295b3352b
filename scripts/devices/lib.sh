# shellcheck shell=bash
# The parts the QEMU device tests share (test-devices.sh, test-pi.sh):
# Debian packages fetched once and unpacked, the guest's initramfs with its
# kernel modules, simulators on host pseudo-terminals and their byte logs,
# the guest's console and QMP monitor over FIFOs with bounded waits, and the
# USB adapter pulled and plugged back. Sourced by bash with `set -euo
# pipefail`, after setting `tag` (the prefix of what is said) and `build`.

say() { printf '%s: %s\n' "$tag" "$*"; }
fail() { # a QEMU that ended is said to have ended
  local ended=
  [ -z "${qemu:-}" ] || kill -0 "$qemu" 2>/dev/null || ended=" ($(qemu_state))"
  say "FAILED: $*$ended" >&2
  failed=1
  exit 1
}
elapsed() { awk -v a="$1" -v b="${2:-$EPOCHREALTIME}" 'BEGIN { printf "%.1f", b - a }'; }
start=$EPOCHREALTIME
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zentrohost

# --- Debian's packages, downloaded once per machine, never installed --------
# unpacked PACKAGE: the folder PACKAGE (name[:arch]) is unpacked in, under
# $cache/debs, downloaded (apt-get download) when it is not there yet.
unpacked() {
  local dir=$cache/debs/${1/:/_}
  if [ ! -e "$dir/.unpacked" ]; then
    rm -rf "$dir" && mkdir -p "$dir/deb"
    (cd "$dir/deb" && apt-get download -qq "$1" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true) >&2
    local deb
    deb=$(ls "$dir"/deb/*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || fail "apt-get download $1"
    dpkg-deb -x "$deb" "$dir/root"
    { dpkg-deb -f "$deb" Depends && dpkg-deb -f "$deb" Pre-Depends; } >"$dir/depends"
    rm -rf "$dir/deb"
    touch "$dir/.unpacked"
  fi
  printf '%s\n' "$dir"
}

# kernel ARCH FLAVOUR: Debian's current kernel of that flavour (amd64,
# arm64) unpacked; its image in $vmlinuz, its modules' folder in $modules.
kernel_package() {
  apt-cache depends "linux-image-$2:$1" 2>/dev/null |
    sed -n "s/^ *Depends: \(linux-image-[0-9].*-$2\)\(:$1\)\?$/\1/p" | head -n 1
}
kernel() {
  local meta=linux-image-$2:$1 pkg
  pkg=$(kernel_package "$1" "$2")
  if [ -z "$pkg" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -q >/dev/null || true
    pkg=$(kernel_package "$1" "$2")
  fi
  [ -n "$pkg" ] || fail "apt-cache knows no $meta"
  kroot=$(unpacked "$pkg:$1")/root
  vmlinuz=$(ls "$kroot"/boot/vmlinuz-* | head -n 1)
  modules=$(ls -d "$kroot"/lib/modules/* | head -n 1)
  kernel_name=$pkg
}

# add_modules ROOT MODULE...: the modules and those they need, from the
# kernel of `kernel`, into ROOT/lib/modules, in loading order in
# ROOT/lib/modules/load (the guest's init loads them).
add_modules() {
  local root=$1 m f deps
  shift
  mkdir -p "$root/lib/modules"
  for m in "$@"; do
    grep -qx "$m" "$root/lib/modules/load" 2>/dev/null && continue
    f=$(find "$modules" -name "$m.ko" -o -name "$m.ko.xz" -o -name "${m//-/_}.ko" -o -name "${m//-/_}.ko.xz" | head -n 1)
    if [ -z "$f" ]; then # built into this kernel?
      grep -qE "/($m|${m//-/_})\.ko\$" "$modules/modules.builtin" 2>/dev/null && continue
      fail "no module $m in $kernel_name"
    fi
    case $f in
      *.xz) xz -dc "$f" >"$root/lib/modules/$m.ko" ;;
      *) cp "$f" "$root/lib/modules/$m.ko" ;;
    esac
    # What it needs, from its .modinfo strings, loaded before it.
    deps=$(tr '\0' '\n' <"$root/lib/modules/$m.ko" | sed -n 's/^depends=//p' | tr ',' ' ')
    [ -z "$deps" ] || add_modules "$root" $deps
    echo "$m" >>"$root/lib/modules/load"
  done
}

# --- The work folder and everything started in it ---------------------------
w=$(mktemp -d "${TMPDIR:-/tmp}/zentro-$tag.XXXXXX")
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
    cat "$w/qemu.out" >&2 2>/dev/null || true
  fi
  if [ "${KEEP:-0}" = 1 ]; then say "kept $w"; else rm -rf "$w"; fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- What the guest's sessions use -------------------------------------------
r=$w/root
mkdir -p "$r/bin" "$r/zentro" "$r/proc" "$r/sys" "$r/dev" "$r/tmp"
cp scripts/devices/init "$r/init"
cp scripts/devices/hotplug "$r/zentro/hotplug"
fw_records() { # the example image cut to its first N records and its end record
  head -n "$1" "$build/examples/zentrovane-fw.hex"
  tail -n 1 "$build/examples/zentrovane-fw.hex"
}
cp tests/fixtures/link-19200.cfg "$r/zentro/station.cfg"
cp examples/filter.rul "$r/zentro/filter.rul"
fw_records 100 >"$r/zentro/fw-short.hex"
fw_records 400 >"$r/zentro/fw.hex"
# The whole session at the desk; PORT and DIR are filled in where it runs.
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
# session_for PORT DIR: that session
session_for() { printf '%s' "$session" | sed "s|PORT|$1|; s|DIR|$2|g"; }
# pack: the root, as the guest's initramfs $w/initrd.gz
pack() { (cd "$r" && find . | cpio -o -H newc --quiet | gzip -1) >"$w/initrd.gz"; }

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
# same_as_ref NAME: whether the device NAME received the bytes the reference
# session's device did; the records sent again in $resent
same_as_ref() {
  received_lines ref >"$w/ref.lines" 2>/dev/null
  received_lines "$1" >"$w/$1.lines" 2>"$w/$1.resent"
  resent=$(cat "$w/$1.resent")
  cmp -s "$w/ref.lines" "$w/$1.lines" && return 0
  echo "--- where the device $1 received other bytes (a line each, in hex) ---" >&2
  diff "$w/ref.lines" "$w/$1.lines" | cut -c 1-160 | head -n 20 >&2
  return 1
}

# reference DIR: the session over a pseudo-terminal on this host, the files
# in DIR; the device's log in $w/ref.log, the output in $w/ref.out
reference() {
  sim ref
  session_for "$(cat "$w/ref.path")" "$1" | timeout 600 "$build/zentrohost" >"$w/ref.out" 2>&1 7>&- || true
  grep -q 'Firmware update succeeded' "$w/ref.out" || fail "the session over a pty: $(cat "$w/ref.out")"
}

# --- The guest ----------------------------------------------------------------
for f in con qmp; do mkfifo "$w/$f.in" "$w/$f.out"; done
# This end holds the output FIFOs open too: a QEMU that ends does not end
# their readers.
exec 3<>"$w/con.in" 4<>"$w/qmp.in" 8<>"$w/con.out" 9<>"$w/qmp.out"
cat "$w/con.out" >"$w/console.log" 3>&- 4>&- 7>&- 8>&- 9>&- &
pids+=($!)
cat "$w/qmp.out" >"$w/qmp.log" 3>&- 4>&- 7>&- 8>&- 9>&- &
pids+=($!)
# start_qemu PROGRAM OPTION...: QEMU started with the options every guest
# takes (no defaults, the console and QMP on those FIFOs, the xHCI bus with
# the adapter on simulator usb1), its pid in $qemu; below the simulators,
# which play the device's timing.
start_qemu() {
  booted=$EPOCHREALTIME
  nice -n 10 "$@" -nodefaults -no-user-config -display none -no-reboot \
    -chardev pipe,id=con,path="$w/con" -serial chardev:con \
    -chardev pipe,id=qmp,path="$w/qmp" -mon chardev=qmp,mode=control \
    -device qemu-xhci,id=xhci -chardev serial,id=usb1,path="$(cat "$w/usb1.path")" \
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
# qemu_state: "running", or how QEMU ended (its status)
qemu_state() {
  local status=0
  kill -0 "$qemu" 2>/dev/null && { echo running; return; }
  wait "$qemu" 2>/dev/null || status=$?
  echo "QEMU ended with status $status"
}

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
  wait_for "$w/qmp.log" "\"id\": \"c$q\"" 10 "$from" || fail "QMP: no answer to $1"
  out=$(tail -c +"$((from + 1))" "$w/qmp.log" | grep "\"id\": \"c$q\"")
  case $out in *'"error"'*) fail "QMP: $1: $out" ;; esac
}

# booted SECONDS: the guest's init ready within SECONDS; the time in $boot_s
booted() {
  wait_for "$w/console.log" "@@ready" "$1" "${2:-0}" ||
    fail "the guest did not boot in $1 s"
  boot_s=$(elapsed "$booted")
}

# lists_ports PATTERN WANT...: "ports" in the guest, its lines for the
# devices matching PATTERN (in $out) naming each WANT
lists_ports() {
  local want
  guest 60 "printf 'ports\nexit\n' | zentrohost 2>&1 | grep -A1 -E '$1'"
  shift
  for want in "$@"; do
    case $out in *"$want"*) ;; *) fail "ports lists no $want: $out" ;; esac
  done
}

# guest_session PORT SIM SECONDS: the session in the guest over /dev/PORT
# (its lines in /zentro/PORT.in) reaches 57600 and ends with the firmware
# update; the device SIM received the bytes the reference one did.
guest_session() {
  guest "$3" "zentrohost </zentro/$1.in >/tmp/$1.out 2>&1; grep -c -e 'Connected at 57600' -e 'Firmware update succeeded' /tmp/$1.out"
  case $out in *2*) ;; *)
    guest 20 "tail -c 2000 /tmp/$1.out"
    fail "session over $1: $out"
    ;;
  esac
  same_as_ref "$2" ||
    fail "over $1 the device received other bytes than over a pty ($(received ref | wc -l) vs $(received "$2" | wc -l))"
}

# --- The adapter, pulled and plugged back ---------------------------------
byid=/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_ZV000042-if00-port0
# has_adapter: the adapter's by-id link made in the guest
has_adapter() {
  guest 20 "i=0; until [ -e $byid ] || [ \$i -gt 100 ]; do sleep 0.1; i=\$((i + 1)); done; ls /dev/serial/by-id"
  case $out in *"${byid##*/}"*) ;; *) fail "no by-id link for the adapter: $out" ;; esac
}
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

# The utility of a long session reads its lines from /tmp/in in the guest,
# its output on the console.
start_session() {
  guest 10 "mkfifo /tmp/in; zentrohost </tmp/in >/dev/console 2>&1 & exec 5>/tmp/in"
  con=$(size "$w/console.log")
}
# to SECONDS LINE: one line to the utility of the session
to() { guest "$1" "echo '$2' >&5"; }
# ask SECONDS LINE TEXT WHAT: LINE to the utility, TEXT in its answer within
# SECONDS, else WHAT failed
ask() {
  to 20 "$2"
  wait_for "$w/console.log" "$3" "$1" "$con" || fail "$4"
}
# end_session: exit, and the utility ends with status 0
end_session() {
  guest 20 "echo exit >&5; wait; echo \"@@utility ended \$?\""
  case $out in *"@@utility ended 0"*) ;; *) fail "the utility did not end with 0: $out" ;; esac
}

# refused_while_held: a second utility is refused the port the session holds
refused_while_held() {
  guest 20 "printf 'connect /dev/ttyUSB0 19200\nexit\n' | zentrohost 2>&1 | grep -E 'Error|Connected'"
  case $out in *"cannot open COM port /dev/ttyUSB0: Device or resource busy"*) ;; *) fail "a second utility: $out" ;; esac
}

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

# poweroff: the guest stopped, QEMU awaited a little
poweroff() {
  printf 'poweroff -f\n' >&3
  local i
  for i in $(seq 100); do kill -0 "$qemu" 2>/dev/null || break; sleep 0.1; done
}
