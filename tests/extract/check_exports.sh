#!/bin/sh
# Checks that the shared library $1 exports exactly the symbols named after
# it (default: GetUncompressedData alone).
#   check_exports.sh LIBRARY [SYMBOL...]
set -eu
library=$1
shift
[ $# -gt 0 ] || set -- GetUncompressedData
exports=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$exports" != "$expected" ]; then
  echo "unexpected exports of $library:"
  echo "$exports"
  echo "expected:"
  echo "$expected"
  exit 1
fi
echo "exports:" $exports
