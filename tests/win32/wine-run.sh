#!/bin/sh
# Runs a Windows program under Wine, on a virtual X display of its own, in a
# private 32-bit Wine prefix (created on first use, which takes a while).
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# Exits with the program's exit code, after the prefix's wineserver has shut
# down, so that the next run starts clean on its own display.
#
# The prefix is set up so that Wine's windows are not handed to a window
# manager: there is none on the virtual display, and Wine would otherwise
# wait two seconds for one each time a window (such as a message box) closes.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
exec xvfb-run -a sh -c '
  if ! grep -qs "^\"Managed\"=\"N\"" "$WINEPREFIX/user.reg"; then
    wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null
  fi
  rc=0
  wine "$@" || rc=$?
  wineserver -w
  exit $rc' wine-run "$@"
