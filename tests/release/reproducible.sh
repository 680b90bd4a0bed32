#!/usr/bin/env bash
# Two clean Windows builds of the same sources, in two build folders of
# different names and path lengths (the second from a copy of the sources in
# yet another folder), must give byte-identical jmextract.dll, jmtool.exe
# and import libraries.
#   reproducible.sh SOURCE_DIR WORK [JOBS]
set -euo pipefail
SOURCE=$1
WORK=$2
JOBS=${3:-4}
rm -rf "$WORK"
mkdir -p "$WORK"
folders=("$WORK/one" "$WORK/the-second-build")
sources=("$SOURCE" "$SOURCE")
# The second build from a copy of the sources elsewhere, when they are a
# git checkout (the files git tracks or would track).
if git -C "$SOURCE" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  sources[1]=$WORK/sources-copied-here
  mkdir -p "${sources[1]}"
  (cd "$SOURCE" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp --parents -t "${sources[1]}" 2>/dev/null) || true
  [ -f "${sources[1]}/CMakeLists.txt" ] || { echo "FAIL: cannot copy the sources"; exit 1; }
fi

build() {
  cmake -S "$2" -B "$1" -DCMAKE_TOOLCHAIN_FILE="$2/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DJM_BUILD_TESTS=OFF -DJM_BUILD_BENCH=OFF >"$1.log" 2>&1 &&
    cmake --build "$1" -j"$JOBS" --target jmextract jmtool jmextract_implibs >>"$1.log" 2>&1
}
pids=()
for i in 0 1; do
  build "${folders[$i]}" "${sources[$i]}" &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "FAIL: the build in ${folders[$i]} failed:"; tail -20 "${folders[$i]}.log"; exit 1; }
done

fail=0
for file in jmextract.dll tools/jmtool.exe libjmextract.dll.a jmextract.lib; do
  if cmp -s "${folders[0]}/$file" "${folders[1]}/$file"; then
    echo "identical: $file ($(wc -c < "${folders[0]}/$file") bytes, sha256 $(sha256sum < "${folders[0]}/$file" | cut -c1-16))"
  else
    echo "FAIL: $file differs between ${folders[0]} and ${folders[1]}:"
    cmp -l "${folders[0]}/$file" "${folders[1]}/$file" | head -5 || true
    fail=1
  fi
done
# Builds a second apart would show a clock in the headers; builds within
# the same second would not: the link time must not be there at all.
for file in jmextract.dll tools/jmtool.exe; do
  stamp=$(i686-w64-mingw32-objdump -p "${folders[0]}/$file" | sed -n 's/^Time\/Date[[:space:]]*//p')
  case $stamp in
    *1970*) ;;
    *) echo "FAIL: $file carries the time stamp '$stamp'"; fail=1 ;;
  esac
done
exit $fail
