#!/bin/sh
# Checks manual pages with Debian's two checkers: mandoc's lint (style
# notes included) and groff with every warning. Any message fails.
#   check-man.sh PAGE...
set -eu
[ $# -gt 0 ] || { echo "usage: $0 PAGE..." >&2; exit 2; }
status=0
for page in "$@"; do
  out=$(mandoc -T lint -W style "$page" 2>&1 || true)
  out="$out$(groff -ww -z -man "$page" 2>&1 || true)"
  if [ -n "$out" ]; then
    printf '%s\n' "$out"
    status=1
  fi
done
exit $status
