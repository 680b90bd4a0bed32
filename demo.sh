#!/usr/bin/env bash
# The main job: round-trips a sample file through the codec.
set -euo pipefail
cd "$(dirname "$0")"
. cmake/deps.sh
install_deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
echo "demo: the container tool is not built yet; see ./test.sh"
