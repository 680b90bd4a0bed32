#!/usr/bin/env bash
# Configures the project with a /usr prefix, where GNUInstallDirs puts the
# libraries in lib/<multiarch>, and checks that the Python module still
# goes to lib/python3/dist-packages, where Debian's python3 looks.
#
#   python_install_dir.sh SOURCE_DIR WORK
set -euo pipefail
SOURCE=$1
WORK=$2
rm -rf "$WORK"
cmake -S "$SOURCE" -B "$WORK" -DCMAKE_INSTALL_PREFIX=/usr -DJM_BUILD_TESTS=OFF -DJM_BUILD_BENCH=OFF >"$WORK.log" 2>&1 ||
  { cat "$WORK.log"; echo "FAIL: configure"; exit 1; }
dest=$(grep -o '"${CMAKE_INSTALL_PREFIX}/[^"]*dist-packages"' "$WORK/cmake_install.cmake" | sort -u)
[ "$dest" = '"${CMAKE_INSTALL_PREFIX}/lib/python3/dist-packages"' ] ||
  { echo "FAIL: the Python module installs to: ${dest:-nowhere}"; exit 1; }
echo "the Python module installs to /usr/lib/python3/dist-packages"
