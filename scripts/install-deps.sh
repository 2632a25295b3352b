#!/bin/sh
# Installs the Debian packages one make target needs, when missing.
# As root it runs apt-get; otherwise it prints the line to run and stops.
#   install-deps.sh [build|test|fuzz|windows|test-windows|package|devices]
#   build         make build, make run: the compiler, make, cmake, and objcopy
#                 for the example firmware
#   test          make test, make bench: adds GoogleTest and the programs the
#                 tests check against (GeoConvert, srec_cat/srec_info, strace)
#   fuzz          make fuzz: adds clang and its libFuzzer runtime
#   windows       make windows: adds the mingw-w64 cross compiler
#   test-windows  make test-windows: test and windows, and Wine
#   package       make package: windows, and the Debian packaging tools
#                 (dpkg-shlibdeps for the dependencies, lintian, the man page
#                 checkers mandoc and groff, man to show the pages)
#   devices       make test-devices: build, and QEMU with what builds its guest
#                 (busybox, cpio, gzip, xz for compressed kernel modules);
#                 the kernel itself is only downloaded (apt-get download)
set -eu

build="g++ make cmake binutils libedit-dev"
test="libgtest-dev geographiclib-tools srecord strace"
fuzz="clang libclang-rt-14-dev"
windows="g++-mingw-w64-x86-64-posix"
wine="wine wine64"
package="dpkg-dev lintian mandoc groff-base man-db"
devices="qemu-system-x86 busybox-static cpio gzip xz-utils"

target=${1:-build}
case $target in
  build) packages="$build" ;;
  test) packages="$build $test" ;;
  fuzz) packages="$build $fuzz" ;;
  windows) packages="$build $windows" ;;
  test-windows) packages="$build $test $windows $wine" ;;
  package) packages="$build $windows $package" ;;
  devices) packages="$build $devices" ;;
  *)
    echo "usage: $0 [build|test|fuzz|windows|test-windows|package|devices]" >&2
    exit 2
    ;;
esac

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing for $target:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q || true
  apt-get install -y -q --no-install-recommends $missing
else
  echo "Missing packages for $target:$missing"
  echo "Run: sudo apt-get install -y$missing"
  exit 1
fi
