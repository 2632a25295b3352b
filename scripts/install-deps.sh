#!/bin/sh
# Installs the Debian packages one make target needs, when missing.
# As root it runs apt-get; otherwise it prints the line to run and stops.
#   install-deps.sh [build|test|fuzz|windows|test-windows|package|cross|devices|pi]
#   build         make build, make run: the compiler, make, cmake, objcopy
#                 for the example firmware, and the JSON library (header-only,
#                 so the cross and Windows builds take it too)
#   test          make test, make bench, make fuzz-smoke: adds GoogleTest, the
#                 programs the tests check against (GeoConvert, GeodSolve,
#                 rsvg-convert and python3 for the maps,
#                 srec_cat/srec_info, strace, ser2net for the network ports,
#                 bash-completion for the installed completions' test),
#                 and clang with its sanitizer and libFuzzer runtimes for the
#                 sanitized tree
#   fuzz          make fuzz: adds clang and its libFuzzer runtime
#   windows       make windows: adds the mingw-w64 cross compiler
#   test-windows  make test-windows: test and windows, and Wine
#   package       make package: windows, and the Debian packaging tools
#                 (dpkg-shlibdeps for the dependencies, lintian, the man page
#                 checkers mandoc and groff, man to show the pages), and all
#                 of cross for the Raspberry Pi packages
#   cross         make arm64, make armhf and their tests: the arm64 and armhf
#                 architectures added to dpkg, Debian's cross compilers,
#                 libedit-dev and libgtest-dev of both, their libstdc++ (for
#                 dpkg-shlibdeps), qemu-user and its binfmt_misc registrations
#   devices       make test-devices: build, and QEMU with what builds its guest
#                 (busybox, cpio, gzip, xz for compressed kernel modules);
#                 the kernel itself is only downloaded (apt-get download)
#   pi            make test-pi: the Raspberry Pi packages' tools (package,
#                 cross) and the ARM QEMU with what builds its guests; their
#                 arm64 and armhf kernels, busybox, ser2net and libraries are
#                 only downloaded (apt-get download)
set -eu

build="g++ make cmake binutils libedit-dev nlohmann-json3-dev"
test="libgtest-dev geographiclib-tools srecord strace ser2net bash-completion librsvg2-bin python3"
fuzz="clang libclang-rt-14-dev"
windows="g++-mingw-w64-x86-64-posix"
wine="wine wine64"
package="dpkg-dev lintian mandoc groff-base man-db"
cross="g++-aarch64-linux-gnu g++-arm-linux-gnueabihf libedit-dev:arm64 libedit-dev:armhf
  libgtest-dev:arm64 libgtest-dev:armhf libstdc++6:arm64 libstdc++6:armhf qemu-user qemu-user-binfmt"
devices="qemu-system-x86 busybox-static cpio gzip xz-utils"
pi="qemu-system-arm cpio gzip xz-utils"

target=${1:-build}
case $target in
  build) packages="$build" ;;
  test) packages="$build $test $fuzz" ;;
  fuzz) packages="$build $fuzz" ;;
  windows) packages="$build $windows" ;;
  test-windows) packages="$build $test $fuzz $windows $wine" ;;
  package) packages="$build $windows $package $cross" ;;
  cross) packages="$build $test $cross" ;;
  devices) packages="$build $devices" ;;
  pi) packages="$build $package $cross $pi" ;;
  *)
    echo "usage: $0 [build|test|fuzz|windows|test-windows|package|cross|devices|pi]" >&2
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
  # The Raspberry Pi architectures' libraries come through multiarch.
  case $missing in
    *:arm64* | *:armhf*) dpkg --add-architecture arm64 && dpkg --add-architecture armhf ;;
  esac
  apt-get update -q || true
  apt-get install -y -q --no-install-recommends $missing
else
  echo "Missing packages for $target:$missing"
  case $missing in
    *:arm64* | *:armhf*)
      echo "Run: sudo dpkg --add-architecture arm64; sudo dpkg --add-architecture armhf;" \
        "sudo apt-get update" ;;
  esac
  echo "Run: sudo apt-get install -y$missing"
  exit 1
fi
