#!/usr/bin/env bash
# Checks the packages that `--target package` made, as a user takes them:
#   - the Linux .tar.gz and .deb hold jmtool, libjmextract.so.1 and
#     libjmcodec.so.1 (with their links), jmextract.h, the codec's static
#     library, jmcodec.h, both CMake packages and pkg-config files, and none
#     of the codec's own headers; the licence (LICENSE, and the .deb's
#     copyright file), the changelog, the documents, the man page and the
#     bash completion; the .deb's Depends line names the C and C++ runtimes;
#     the jmtool, the pkg-config files (plain cc, the shared libraries and
#     the static codec), the man page and the completion unpacked from the
#     .deb work;
#   - the Windows .zip holds exactly the DLL, jmtool.exe, jmextract.h, the
#     .def, both import libraries, the README, the changelog, the licence,
#     the documents and examples/ (the sample container and a host's
#     source), the DLL being the build's;
#   - the 64-bit Windows .zip holds the same for 64-bit hosts, and the codec
#     as jmcodec.dll, its import library and jmcodec.h.
#
#   check_packages.sh VERSION SOURCE_DIR BUILD_DIR [WIN32_BUILD_DIR [WIN64_BUILD_DIR]]
set -euo pipefail
VERSION=$1
SOURCE=$2
BUILD=$3
WIN32_BUILD=${4:-}
WIN64_BUILD=${5:-}
WORK=$BUILD/package-check
rm -rf "$WORK"
mkdir -p "$WORK"
fail=0
flunk() { echo "FAIL: $*"; fail=1; }

# require LISTING PREFIX FILE...: each FILE is in LISTING under PREFIX.
require() {
  local listing=$1 prefix=$2 file
  shift 2
  for file in "$@"; do
    grep -qx "$prefix$file" "$listing" || flunk "$(basename "$listing" .list): no $file"
  done
}

linux_files=(bin/jmtool include/jmextract.h include/jmcodec.h lib/libjmcodec.a
  lib/libjmextract.so lib/libjmextract.so.1 "lib/libjmextract.so.$VERSION"
  lib/libjmcodec.so lib/libjmcodec.so.1 "lib/libjmcodec.so.$VERSION"
  share/doc/jmextract/README.md share/doc/jmextract/CHANGELOG.md
  share/doc/jmextract/LICENSE share/doc/jmextract/copyright share/man/man1/jmtool.1
  share/bash-completion/completions/jmtool
  lib/python3/dist-packages/jmextract/__init__.py)
for package in jmcodec jmextract; do
  linux_files+=("lib/cmake/$package/${package}Config.cmake" "lib/cmake/$package/${package}ConfigVersion.cmake"
    "lib/cmake/$package/${package}Targets.cmake" "lib/pkgconfig/$package.pc")
done
# The documents under docs/, as the README links them.
shopt -s nullglob
doc_files=()
for f in "$SOURCE"/docs/*.md; do doc_files+=("docs/$(basename "$f")"); done
linux_files+=("${doc_files[@]/#/share/doc/jmextract/}")

tgz=$BUILD/jmextract-$VERSION-Linux.tar.gz
deb=$BUILD/jmextract_${VERSION}_$(dpkg --print-architecture).deb
if [ -f "$tgz" ]; then
  tar tzf "$tgz" > "$WORK/tgz.list"
  require "$WORK/tgz.list" "jmextract-$VERSION-Linux/" "${linux_files[@]}"
  ! grep -q '/include/codec/' "$WORK/tgz.list" || flunk "the .tar.gz holds the codec's own headers"
else
  flunk "no $tgz"
fi

if [ -f "$deb" ]; then
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' > "$WORK/deb.list"
  require "$WORK/deb.list" "usr/" "${linux_files[@]}"
  ! grep -q 'include/codec/' "$WORK/deb.list" || flunk "the .deb holds the codec's own headers"
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libc6 libstdc++6; do
    echo "$depends" | grep -Eq "(^|, )${lib//+/\\+} \(>= [^)]+\)" || flunk ".deb Depends lacks $lib (>= ...)"
  done
  [ "$(dpkg-deb -f "$deb" Package)" = jmextract ] || flunk ".deb package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || flunk ".deb version"

  # Unpacked somewhere, the tool runs, the libraries have their SONAMEs,
  # and the pkg-config files lead C programs to them.
  root=$WORK/deb-root
  dpkg-deb -x "$deb" "$root"
  "$root/usr/bin/jmtool" --version | grep -qx "jmtool $VERSION" || flunk "the .deb's jmtool --version"
  for lib in jmcodec jmextract; do
    soname=$(readelf -d "$root/usr/lib/lib$lib.so.1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
    [ "$soname" = "lib$lib.so.1" ] || flunk "the .deb's lib$lib.so SONAME is '$soname'"
  done
  pc() { PKG_CONFIG_PATH=$root/usr/lib/pkgconfig pkg-config "$@"; }
  consumers=$SOURCE/tests/tools/consumer
  # shellcheck disable=SC2046
  cc -std=c99 "$consumers/codec_consumer.c" -o "$WORK/deb-codec" $(pc --cflags --libs jmcodec) &&
    LD_LIBRARY_PATH=$root/usr/lib "$WORK/deb-codec" || flunk "a C program on the .deb's libjmcodec.so"
  # shellcheck disable=SC2046
  cc -static -std=c99 "$consumers/codec_consumer.c" -o "$WORK/deb-codec-static" \
    $(pc --cflags --libs --static jmcodec) && "$WORK/deb-codec-static" ||
    flunk "a static C program on the .deb's libjmcodec.a"
  # shellcheck disable=SC2046
  cc -std=c99 "$consumers/extract_consumer.c" -o "$WORK/deb-extract" $(pc --cflags --libs jmextract) &&
    LD_LIBRARY_PATH=$root/usr/lib "$WORK/deb-extract" "$SOURCE/examples/Apache-2.0.cnt" "$WORK/deb-restored" &&
    { head -c 128 "$SOURCE/examples/Apache-2.0.cnt"; head -c -1 "$SOURCE/examples/Apache-2.0"; } |
      cmp - "$WORK/deb-restored" || flunk "a C program on the .deb's libjmextract.so"
  # The Python module finds the libraries of the tree it lies in.
  ! grep -q '__pycache__' "$WORK/deb.list" || flunk "the .deb holds compiled Python files"
  PYTHONPATH=$root/usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, jmextract
container, payload = (open(path, "rb").read() for path in sys.argv[1:])
sys.exit(jmextract.restore_bytes(container) != container[:128] + payload[:-1])' \
    "$SOURCE/examples/Apache-2.0.cnt" "$SOURCE/examples/Apache-2.0" || flunk "the .deb's Python module"
  cmp -s "$root/usr/share/doc/jmextract/copyright" "$SOURCE/LICENSE" || flunk "the .deb's copyright is not LICENSE"

  # The man page renders with no warnings, and describes both restoring verbs.
  man_page=$root/usr/share/man/man1/jmtool.1
  warnings=$( { MANWIDTH=80 man --warnings -l "$man_page" >/dev/null; } 2>&1; groff -man -ww -z "$man_page" 2>&1)
  [ -z "$warnings" ] || flunk "the man page renders with warnings: $warnings"
  rendered=$(MANWIDTH=80 man -l "$man_page" 2>/dev/null)
  for verb in pack restore unpack info compress decompress; do
    echo "$rendered" | grep -Eq "^ +$verb( |$)" || flunk "the man page does not describe '$verb'"
  done

  # The completion offers the commands, and each command's file names by
  # suffix (with bash-completion's helpers and without them).
  mkdir -p "$WORK/complete/sub"
  touch "$WORK/complete/a.cnt" "$WORK/complete/b.jm" "$WORK/complete/c.ds" "$WORK/complete/d.bin"
  completion=$(realpath "$root/usr/share/bash-completion/completions/jmtool")
  for helpers in /usr/share/bash-completion/bash_completion /dev/null; do
    got=$(cd "$WORK/complete" && bash -c '
      . "$1"; . "$2"
      t() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
            COMPREPLY=(); _jmtool; printf "%s:" "$*"; printf " %s" $(printf "%s\n" "${COMPREPLY[@]}" | sort); echo; }
      t jmtool re; t jmtool restore ""; t jmtool unpack ""; t jmtool info ""; t jmtool decompress ""
      t jmtool decompress --ds ""; t jmtool pack --hea; t jmtool restore --t' _ "$helpers" "$completion")
    want='jmtool re: restore
jmtool restore : a.cnt sub
jmtool unpack : a.cnt sub
jmtool info : a.cnt sub
jmtool decompress : b.jm sub
jmtool decompress --ds : c.ds sub
jmtool pack --hea: --header
jmtool restore --t: --test'
    [ "$got" = "$want" ] || flunk "the completion (helpers: $helpers) offers:
$got"
  done
else
  flunk "no $deb"
fi

# check_zip BUILD KIND FILE...: the KIND (win32, win64) zip holds exactly the
# documents and FILEs, and its DLLs are the build's.
check_zip() {
  local build=$1 kind=$2 zip top dll
  shift 2
  zip=$build/jmextract-$VERSION-$kind.zip
  [ -f "$zip" ] || { flunk "no $zip"; return; }
  cmake -E tar tf "$zip" | grep -v '/$' | sort > "$WORK/$kind.list"
  top=jmextract-$VERSION-$kind
  printf "$top/%s\n" README.md CHANGELOG.md LICENSE "${doc_files[@]}" examples/Apache-2.0.cnt \
    examples/restore_sample.c "$@" | sort > "$WORK/$kind.expected"
  diff "$WORK/$kind.expected" "$WORK/$kind.list" || flunk "the $kind .zip holds other files than these"
  zip=$(realpath "$zip")
  (cd "$WORK" && cmake -E tar xf "$zip")
  for dll in "$WORK/$top"/bin/*.dll; do
    cmp "$dll" "$build/$(basename "$dll")" || flunk "the $kind .zip's $(basename "$dll") is not the build's"
  done
  cmp -s "$WORK/$top/LICENSE" "$SOURCE/LICENSE" || flunk "the $kind .zip's LICENSE is not the licence"
  cmp "$WORK/$top/examples/Apache-2.0.cnt" "$SOURCE/examples/Apache-2.0.cnt" || flunk "the $kind sample container"
  # The example host builds from the unpacked zip by its MinGW line.
  local triple=i686-w64-mingw32
  [ "$kind" = win32 ] || triple=x86_64-w64-mingw32
  (cd "$WORK/$top" && "$triple-gcc" -std=c99 -Wall -Werror -Iinclude examples/restore_sample.c \
    lib/libjmextract.dll.a -o bin/restore_sample.exe) || flunk "the $kind example host does not build by its line"
}
windows_files=(bin/jmextract.dll bin/jmtool.exe include/jmextract.h lib/jmextract.def lib/jmextract.lib
  lib/libjmextract.dll.a)
[ -z "$WIN32_BUILD" ] || check_zip "$WIN32_BUILD" win32 "${windows_files[@]}"
if [ -n "$WIN64_BUILD" ]; then
  check_zip "$WIN64_BUILD" win64 "${windows_files[@]}" bin/jmcodec.dll include/jmcodec.h lib/libjmcodec.dll.a
  # The 64-bit .def names the export without stdcall decoration.
  grep -qx '    GetUncompressedData @1' "$WORK/jmextract-$VERSION-win64/lib/jmextract.def" ||
    flunk "the win64 .zip's jmextract.def"
fi

[ $fail = 0 ] && echo "packages: ok"
exit $fail
