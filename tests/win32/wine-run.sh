#!/bin/sh
# Runs a Windows program under Wine, on a virtual X display of its own, in a
# private Wine prefix (created on first use, which takes a while): 32-bit,
# or 64-bit (where 32-bit programs run too) when JM_WINEARCH=win64 creates
# it; a prefix that is there keeps the kind it was made as.
#   [JM_WINEARCH=win64] wine-run.sh PREFIX PROGRAM [ARGS...]
# Exits with the program's exit code, after the prefix's wineserver has shut
# down, so that the next run starts clean on its own display.
#
# The prefix is set up so that Wine's windows are not handed to a window
# manager: there is none on the virtual display, and Wine would otherwise
# wait two seconds for one each time a window (such as a message box) closes.
set -eu
prefix=$1
shift
arch=${JM_WINEARCH:-win32}
if grep -qs '^#arch=win64' "$prefix/system.reg"; then arch=win64; fi
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
exec xvfb-run -a sh -c '
  if ! grep -qs "^\"Managed\"=\"N\"" "$WINEPREFIX/user.reg"; then
    wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null
  fi
  rc=0
  wine "$@" || rc=$?
  wineserver -w
  exit $rc' wine-run "$@"
