#!/bin/sh
# Checks that the shared library given as $1 exports exactly one symbol,
# GetUncompressedData.
set -eu
exports=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort)
if [ "$exports" != "GetUncompressedData" ]; then
  echo "unexpected exports of $1:"
  echo "$exports"
  exit 1
fi
echo "exports: $exports"
