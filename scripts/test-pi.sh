#!/bin/bash
# The Raspberry Pi as it ships: the arm64 (or armhf) package on Debian's
# kernel for that architecture. A QEMU guest of the ARM machine (-M virt,
# TCG) boots Debian's arm64 (armmp) kernel with the package unpacked from
# its .deb, Debian's busybox and ser2net of that architecture with the
# libraries they need, and the USB serial adapter (ftdi_sio on xHCI) wired
# to a zentrosim pseudo-terminal on this host. One boot runs:
#   1 at the Pi's desk: ports from sysfs (ttyUSB0, its USB identity, its
#     by-id name); a whole session (connect, baud 57600, serial test,
#     download, firmware): the device receives the same bytes as from the
#     same session over a pseudo-terminal; a second utility refused the port
#     while a session holds it;
#   2 in that session the adapter pulled mid-download: the command ends with
#     the lost device, the adapter plugged back (a fresh simulator) and
#     connect and download work again;
#   3 the Pi as the site's server: ser2net in the guest publishes ttyUSB0 as
#     telnet(rfc2217); this host's utility reaches it through a QEMU forward
#     bound to 127.0.0.1 (user network, restrict=on: the guest reaches
#     nothing) and runs the whole session over rfc2217://: the device
#     receives the same bytes as from the local session.
# Debian's packages are downloaded once (apt-get download, unpacked, not
# installed) into ${XDG_CACHE_HOME:-~/.cache}/zentrohost/debs.
#   test-pi.sh BUILD-DIR PACKAGE.deb    (KEEP=1 keeps the work folder)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { echo "usage: $0 BUILD-DIR zentrohost_VERSION_ARCH.deb" >&2; exit 2; }
build=$(cd "$1" && pwd)
deb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
tag=test-pi
. scripts/devices/lib.sh
[ -f "$deb" ] || fail "no package $2"
# The machine for the package's architecture: its kernel flavour, QEMU, the
# multiarch folder of its libraries and what `uname -m` says there.
arch=$(dpkg-deb -f "$deb" Architecture)
# shellcheck disable=SC2054 # commas inside QEMU's options
case $arch in
  arm64) flavour=arm64 qemu_cmd=(qemu-system-aarch64 -M virt -cpu cortex-a53) triplet=aarch64-linux-gnu machine=aarch64 ;;
  armhf) flavour=armmp qemu_cmd=(qemu-system-arm -M virt,highmem=off -cpu cortex-a15) triplet=arm-linux-gnueabihf machine=armv7l ;;
  *) fail "no ARM machine for $arch" ;;
esac
tag=test-pi-$arch

# --- The guest's root: the package, and what its programs need ---------------
kernel "$arch" "$flavour"
add_modules "$r" usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio virtio_pci virtio_net
cp "$(unpacked "busybox-static:$arch")/root/bin/busybox" "$r/bin/busybox"
dpkg-deb -x "$deb" "$r"
mkdir -p "$w/package"
dpkg-deb -f "$deb" Depends >"$w/package/depends"

# The library closure, as the dynamic linker will look: each NEEDED name
# found in the root, else in the packages unpacked so far, else in those the
# needing package depends on (Debian's dependencies name every library a
# package links to), which are then unpacked too.
libdirs="lib/$triplet usr/lib/$triplet lib usr/lib"
pkgdirs=()
in_root() { # in_root ROOT SONAME: the library's path under ROOT
  local d
  for d in $libdirs; do
    [ -e "$1/$d/$2" ] && { printf '%s\n' "$d/$2"; return 0; }
  done
  return 1
}
in_packages() { # in_packages SONAME: PACKAGE-DIR and path of the library
  local p f
  for p in "${pkgdirs[@]}"; do
    f=$(in_root "$p/root" "$1") && { printf '%s %s\n' "$p" "$f"; return 0; }
  done
  return 1
}
depends_of() { # the first choice of each library dependency, for $arch
  tr ',' '\n' <"$1/depends" | sed 's/|.*//; s/(.*)//; s/:any//; s/ //g' | grep '^lib' | sed "s/\$/:$arch/"
}
# needs PACKAGE-DIR FILE: the libraries FILE (in the root) needs, and its
# program interpreter (the dynamic linker, by the path it names)
needs() {
  local so found dep p
  for so in $(readelf -d "$r/$2" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    in_root "$r" "$so" >/dev/null && continue
    if ! found=$(in_packages "$so"); then
      # The package named as the library first (libsctp1 for libsctp.so.1).
      for dep in $(depends_of "$1" | grep "^${so%%.so*}") $(depends_of "$1" | grep -v "^${so%%.so*}"); do
        pkgdirs+=("$(unpacked "$dep")")
        found=$(in_packages "$so") && break
      done
      [ -n "$found" ] || fail "no library package ${1##*/} depends on holds $so"
    fi
    add_file "${found%% *}" "${found#* }"
  done
  so=$(readelf -l "$r/$2" | sed -n 's|.*program interpreter: /\(.*\)\]|\1|p')
  [ -z "$so" ] || [ -e "$r/$so" ] && return 0
  for p in "${pkgdirs[@]}"; do
    [ -e "$p/root/$so" ] && { add_file "$p" "$so"; return 0; }
  done
  fail "no package holds /$so"
}
add_file() { # add_file PACKAGE-DIR PATH: the file into the root, and its needs
  mkdir -p "$r/$(dirname "$2")"
  cp -L "$1/root/$2" "$r/$2"
  needs "$1" "$2"
}
needs "$w/package" usr/bin/zentrohost
# ser2net, and the parts of gensio it loads for a telnet accepter and a
# serial port.
s2n=$(unpacked "ser2net:$arch")
pkgdirs+=("$s2n")
add_file "$s2n" usr/sbin/ser2net
gensio=$(unpacked "libgensio4:$arch")
pkgdirs+=("$gensio")
for g in net telnet serialdev; do
  f=$(cd "$gensio/root" && find usr -name "libgensio_$g.so")
  [ -n "$f" ] || fail "libgensio4 has no $g"
  add_file "$gensio" "$f"
done
cat >"$r/zentro/ser2net.yaml" <<'EOF'
connection: &zentrovane
  accepter: telnet(rfc2217),tcp,2217
  connector: serialdev,/dev/ttyUSB0,19200n81,local
  options:
    chardelay: false
EOF
# The guest takes whatever address QEMU's own DHCP server offers it: the
# test names no address but the host's loopback.
cat >"$r/zentro/lease.sh" <<'EOF'
#!/bin/sh
case $1 in
  deconfig) ifconfig "$interface" 0.0.0.0 up ;;
  bound | renew) ifconfig "$interface" "$ip" netmask "$subnet" up ;;
esac
exit 0
EOF
chmod +x "$r/zentro/lease.sh"
session_for /dev/ttyUSB0 /zentro >"$r/zentro/ttyUSB0.in"
pack
say "initramfs $(($(size "$w/initrd.gz") / 1024)) KiB: $(basename "$deb"), busybox, ser2net, $(find "$r" -name '*.so*' | wc -l) libraries, $(wc -l <"$r/lib/modules/load") modules"

# The reference: the same session over a pseudo-terminal on this host.
reference "$r/zentro"

# --- The guest ----------------------------------------------------------------
# A free port on 127.0.0.1 for the forward to the guest's ser2net.
for fwd in $(shuf -i 20000-60000 -n 50) ""; do
  (exec 6<>"/dev/tcp/127.0.0.1/$fwd") 2>/dev/null || break
done
[ -n "$fwd" ] || fail "no free port on 127.0.0.1"
sim usb1
start_qemu "${qemu_cmd[@]}" -accel tcg -m 512 \
  -kernel "$vmlinuz" -initrd "$w/initrd.gz" -append "console=ttyAMA0 quiet loglevel=3 panic=-1" \
  -netdev "user,id=net,restrict=on,hostfwd=tcp:127.0.0.1:$fwd-:2217" \
  -device virtio-net-pci,netdev=net,romfile=
# A loaded machine's TCG may take minutes for Debian's whole kernel.
booted 600
say "guest up in $boot_s s ($(grep -o '@@ready [0-9.]*' "$w/console.log" | cut -d' ' -f2) s by the guest's clock)"
qmp '{"execute": "qmp_capabilities"}'
! grep -a '@@insmod' "$w/console.log" || fail "a module did not load"
guest 20 "uname -m"
case $out in *"$machine"*) ;; *) fail "the guest is no $machine: $out" ;; esac
has_adapter

# --- 1: at the Pi's desk -------------------------------------------------------
lists_ports ttyUSB /dev/ttyUSB0 "$byid" 0403:6001 ZV000042 ftdi_sio
say "1 ports: $(echo "$out" | grep -o '/dev/ttyUSB0.*' | head -n 1)"

t=$EPOCHREALTIME
guest_session ttyUSB0 usb1 600
# The device took the serial test after "host 57600" at that rate: with the
# line modelled, any other rate on the adapter's side garbles every byte.
hex() { printf '%b' "$1" | od -An -tx1 | tr -d ' \n'; }
# The two lines after "host 57600": the empty line and "serialtest".
awk -v from="$(hex 'host 57600\n')" '$0 == from { at = 1; next } at { l = l $0 } at && ++k == 2 { print l; exit }' \
  "$w/usb1.lines" | grep -qx "$(hex '\nserialtest\n')" || fail "the device did not take the serial test at 57600"
say "1 session over ttyUSB0 in $(elapsed "$t") s: 57600 reached the device, $(received usb1 | wc -l) bytes received as over a pty ($resent records resent after a late answer)"

# --- 1 and 2: the port held, then pulled mid-download ----------------------------
from_qmp=$(size "$w/qmp.log")
unplug
replug --silent-at 3
start_session
to 20 "configure /zentro/station.cfg"
to 20 "rules /zentro/filter.rul"
ask 60 "connect $byid 19200" "Connected at 19200" "connect by the by-id name"
refused_while_held
say "1 second utility refused: $(echo "$out" | head -n 1)"
to 20 "download"
# The device falls silent at the third packet: pulled while the download waits.
for _ in $(seq 300); do saw usb2 download && break; sleep 0.1; done
sleep 1
pull mid-download "Connected at 19200"
case $lost in *"Downloading Rules succeeded"*) fail "the download ended before the pull" ;; esac
replug
ask 60 "connect $byid 19200" "Connected at 19200" "connect after the replug"
ask 120 "download" "Downloading Rules succeeded" "download after the replug"
end_session
saw usb3 download || fail "the device plugged back got no download"
say "2 plugged back as ttyUSB0: connect and download again in the same session"

# --- 3: the Pi as the site's server ----------------------------------------------
from_qmp=$(size "$w/qmp.log")
unplug
replug # a device of its own, its log compared with the local one
guest 60 "ifconfig lo 127.0.0.1 up; udhcpc -i eth0 -q -n -t 5 -T 2 -s /zentro/lease.sh >/tmp/dhcp.log 2>&1; ifconfig eth0 | grep 'inet ' || cat /tmp/dhcp.log"
case $out in *"inet addr:"*) ;; *) fail "eth0 got no address from QEMU's DHCP server: $out" ;; esac
guest 20 "ser2net -d -c /zentro/ser2net.yaml >/tmp/ser2net.log 2>&1 & i=0; until netstat -ltn | grep -q ':2217 ' || [ \$i -gt 300 ]; do sleep 0.1; i=\$((i + 1)); done; netstat -ltn | grep ':2217 ' || cat /tmp/ser2net.log"
case $out in *LISTEN*) ;; *) fail "ser2net does not listen: $out" ;; esac
t=$EPOCHREALTIME
# The session in two runs of the utility, the firmware update in the second
# once ser2net has let go of ttyUSB0: a connection that comes while the
# server still closes the port of the one before is closed straight away,
# and on the emulated machine that closing takes a while.
session_for "rfc2217://127.0.0.1:$fwd" "$r/zentro" >"$w/net.in"
net_run() { timeout 900 "$build/zentrohost" >>"$w/net.out" 2>&1 7>&- || true; }
{ sed '/^firmware /,$d' "$w/net.in" && echo exit; } | net_run
guest 40 "i=0; while ls -l /proc/\$(pidof ser2net)/fd | grep -q ttyUSB0 && [ \$i -lt 300 ]; do sleep 0.1; i=\$((i + 1)); done; ls -l /proc/\$(pidof ser2net)/fd | grep ttyUSB0 || echo closed"
case $out in *closed*) ;; *) fail "ser2net holds ttyUSB0 30 s after the utility left: $out" ;; esac
sed -n '/^firmware /,$p' "$w/net.in" | net_run
for want in "Network round trip to 127.0.0.1:$fwd" "Connected at 57600" "Downloading Rules succeeded" \
  "Firmware update succeeded"; do
  grep -qF "$want" "$w/net.out" || fail "over rfc2217 no '$want': $(tail -c 2000 "$w/net.out")"
done
same_as_ref usb4 ||
  fail "over rfc2217 the device received other bytes than over a pty ($(received ref | wc -l) vs $(received usb4 | wc -l))"
say "3 session over rfc2217 in $(elapsed "$t") s (round trip $(sed -n 's/^Network round trip to .*: \([0-9]*\) ms$/\1/p' "$w/net.out") ms): $(received usb4 | wc -l) bytes received, the same as over ttyUSB0 and a pty ($resent records resent after a late answer)"

poweroff
failed=0
say "passed in $(elapsed "$start") s (boot $boot_s s)"
