#!/bin/sh
# The shipped codec libraries hold the public interface and nothing more:
# libjmcodec.so.1 has its SONAME and exports exactly the functions that
# jmcodec.h declares, and libjmcodec.a defines every one of them.
#   check_codec_libraries.sh HEADER SHARED_LIBRARY ARCHIVE CHECK_EXPORTS_SH
set -eu
header=$1
shared=$2
archive=$3
functions=$(sed -n 's/^[a-z_0-9 *]*[ *]\(jmcodec_[a-z_0-9]*\)(.*/\1/p' "$header")
[ -n "$functions" ] || { echo "FAIL: no functions found in $header"; exit 1; }
soname=$(readelf -d "$shared" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libjmcodec.so.1 ] || { echo "FAIL: SONAME '$soname'"; exit 1; }
# shellcheck disable=SC2086
sh "$4" "$shared" $functions
defined=$(nm --defined-only "$archive" 2>/dev/null | awk '$2 == "T" {print $3}')
for f in $functions; do
  echo "$defined" | grep -qx "$f" || { echo "FAIL: $archive does not define $f"; exit 1; }
done
echo "libjmcodec.a defines them all"
