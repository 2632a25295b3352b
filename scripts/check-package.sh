#!/bin/sh
# Unpacks the Debian package into a scratch root and runs what it installed:
# the version, and the example configuration and rules read by the
# installed program from their installed place.
#   check-package.sh PACKAGE.deb
set -eu
[ $# -eq 1 ] || { echo "usage: $0 PACKAGE.deb" >&2; exit 2; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$1" "$root"

"$root/usr/bin/zentrohost" --version
examples="$root/usr/share/doc/zentrohost/examples"
out=$(printf 'configure %s\nrules %s\nexit\n' "$examples/station.cfg" "$examples/filter.rul" |
  "$root/usr/bin/zentrohost" --exit-on-error)
printf '%s\n' "$out" | grep -E '^Command> (Configuration items|Rules) processed'
printf '%s\n' "$out" | grep -q 'Configuration items processed' &&
  printf '%s\n' "$out" | grep -q 'Rules processed' || {
  echo "check-package: the installed program did not read the installed examples" >&2
  printf '%s\n' "$out" >&2
  exit 1
}
"$root/usr/bin/zentrosim" --help >/dev/null
for page in "$root"/usr/share/man/man?/*.gz; do
  [ -n "$(man -l "$page" 2>/dev/null | head -1)" ] || { echo "check-package: $page shows nothing" >&2; exit 1; }
done
echo "check-package: $(basename "$1") installs and runs"
