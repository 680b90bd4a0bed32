#!/bin/sh
# Checks the export and import tables of the 32-bit DLL: exactly one export,
# GetUncompressedData, undecorated, ordinal 1; imports from system DLLs only.
#   check_dll.sh OBJDUMP DLL
set -eu
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")
fail=0

echo "$dump" | grep -q 'file format pei-i386' || { echo "not a 32-bit PE file"; fail=1; }

# "[   0] +base[   1] 1990 Export RVA" and "[   0] GetUncompressedData"
addresses=$(echo "$dump" | sed -n '/^Export Address Table/,/^$/p' | grep -c '+base\[') || true
ordinals=$(echo "$dump" | sed -n '/^Export Address Table/,/^$/p' | grep -o '+base\[ *[0-9]*\]' | tr -dc '0-9') || true
names=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep '\[' | grep -v 'Table' | awk '{print $NF}') || true
[ "$addresses" = 1 ] || { echo "exports: $addresses addresses, expected 1"; fail=1; }
[ "$ordinals" = 1 ] || { echo "export ordinal: '$ordinals', expected 1"; fail=1; }
[ "$names" = GetUncompressedData ] || { echo "export names: '$names', expected GetUncompressedData"; fail=1; }

imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
for name in $imports; do
  case $(echo "$name" | tr 'A-Z' 'a-z') in
    kernel32.dll | user32.dll | msvcrt.dll) ;;
    *) echo "imports a non-system DLL: $name"; fail=1 ;;
  esac
done

echo "exports: $names (ordinal $ordinals)"
echo "imports:" $imports
echo "size: $(wc -c < "$dll") bytes"
exit $fail
