#!/bin/sh
# Checks the export and import tables of the DLL: exactly one export,
# GetUncompressedData, undecorated, ordinal 1; imports from system DLLs only;
# no thread-local storage of ours, neither implicit (a host may load the DLL
# with LoadLibrary after its threads exist) nor emulated. FORMAT is the PE
# format objdump names: pei-i386 (the default), pei-x86-64 for the 64-bit DLL.
#   check_dll.sh OBJDUMP DLL [FORMAT]
set -eu
objdump=$1
dll=$2
format=${3:-pei-i386}
dump=$("$objdump" -p "$dll")
fail=0

echo "$dump" | grep -q "file format $format\$" || { echo "not a $format file"; fail=1; }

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

# The mingw start-up code brings a TLS directory of its own (its callbacks
# and a 4-byte marker); a thread variable of ours would make the template
# larger. Emulated TLS would import TlsAlloc and TlsSetValue, which the
# start-up code does not.
tls=$(echo "$dump" | awk '$1 == "Entry" && $2 == "9" {print $3, $4}')
tls_rva=${tls%% *}
tls_size=${tls##* }
template=0
if [ -n "$tls_size" ] && [ "$tls_size" != 00000000 ]; then
  base=$(echo "$dump" | awk '$1 == "ImageBase" {print $2}')
  at=$(printf '0x%x' $((0x$base + 0x$tls_rva)))
  # The directory's first two words: start and end of the template.
  words=$("$objdump" -s --start-address="$at" --stop-address=$((at + 8)) "$dll" |
    awk -v at="${at#0x}" '$1 == at {print $2, $3}')
  le() { echo "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/'; }
  start=$(le "${words%% *}")
  end=$(le "${words##* }")
  template=$((0x$end - 0x$start))
fi
[ "$template" -le 4 ] || { echo "thread-local data of $template bytes (only the start-up code's 4-byte marker is allowed)"; fail=1; }
for name in TlsAlloc TlsSetValue TlsFree FlsAlloc; do
  if echo "$dump" | grep -qw "$name"; then echo "imports $name: emulated thread-local storage"; fail=1; fi
done

echo "exports: $names (ordinal $ordinals)"
echo "imports:" $imports
echo "thread-local template: $template bytes"
echo "size: $(wc -c < "$dll") bytes"
exit $fail
