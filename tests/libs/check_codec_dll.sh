#!/bin/sh
# The 64-bit jmcodec.dll holds the public interface and nothing more: it
# exports exactly the functions that jmcodec.h declares, by name, and
# imports system DLLs only (no libgcc, libstdc++ or winpthread DLL).
#   check_codec_dll.sh OBJDUMP DLL HEADER
set -eu
objdump=$1 dll=$2 header=$3
dump=$("$objdump" -p "$dll")
expected=$(sed -n 's/^[a-z_0-9 *]*[ *]\(jmcodec_[a-z_0-9]*\)(.*/\1/p' "$header" | sort)
[ -n "$expected" ] || { echo "FAIL: no functions found in $header"; exit 1; }
names=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep '^[[:space:]]*\[' | grep -v Table |
  awk '{print $NF}' | sort)
if [ "$names" != "$expected" ]; then
  echo "FAIL: exports of $dll:"
  echo "$names"
  echo "expected:"
  echo "$expected"
  exit 1
fi
fail=0
imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
for name in $imports; do
  case $(echo "$name" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "FAIL: imports a non-system DLL: $name"; fail=1 ;;
  esac
done
echo "exports:" $names
echo "imports:" $imports
exit $fail
