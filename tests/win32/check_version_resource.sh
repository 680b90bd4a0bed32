#!/bin/sh
# Checks the version resource of a PE file: VS_VERSION_INFO with the
# product name, the project's version, the expected original file name and
# the licence's copyright line.
#   check_version_resource.sh OBJCOPY FILE VERSION ORIGINAL_FILENAME
set -eu
objcopy=$1 file=$2 version=$3 original=$4
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
"$objcopy" -O binary -j .rsrc "$file" "$raw"
# The strings are UTF-16: with the zero bytes dropped each key runs into its
# value ("FileVersion1.0.0").
text=$(tr -d '\000' < "$raw" | strings -n 3)
fail=0
for want in VS_VERSION_INFO ProductNamejmextract "FileVersion$version" "ProductVersion$version" \
            "OriginalFilename$original" FileDescription \
            "LegalCopyrightCopyright (c) 2026 The jmextract authors"; do
  echo "$text" | grep -qF "$want" || { echo "FAIL: $file: no $want in the version resource"; fail=1; }
done
[ $fail = 1 ] || echo "version resource of $(basename "$file"): $version, $original"
exit $fail
