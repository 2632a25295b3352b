#!/bin/sh
# Lets the kernel run ARM programs through qemu-user (binfmt_misc), so that
# the tests of a cross build can start the utility and the simulator as any
# program. Mounts binfmt_misc and registers the interpreters Debian's
# qemu-user-binfmt ships, where the machine has not (a container often has
# not). Needs root for either; says what is missing otherwise.
#   binfmt.sh NAME...   e.g. binfmt.sh qemu-aarch64 qemu-arm
set -eu
dir=/proc/sys/fs/binfmt_misc
if [ ! -e "$dir/register" ]; then
  mount -t binfmt_misc binfmt_misc "$dir" || {
    echo "binfmt.sh: cannot mount binfmt_misc on $dir" >&2
    exit 1
  }
fi
for name in "$@"; do
  [ -e "$dir/$name" ] && continue
  conf=/usr/lib/binfmt.d/$name.conf
  if [ ! -r "$conf" ]; then
    echo "binfmt.sh: no $conf (install qemu-user-binfmt)" >&2
    exit 1
  fi
  if command -v update-binfmts >/dev/null 2>&1 && [ -e "/usr/share/binfmts/$name" ]; then
    update-binfmts --enable "$name" 2>/dev/null || true
  fi
  [ -e "$dir/$name" ] || cat "$conf" >"$dir/register"
done
