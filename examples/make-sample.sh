#!/usr/bin/env sh
# Makes the sample container Apache-2.0.cnt from Apache-2.0, the Apache
# License 2.0 text as Debian's base-files package ships it in
# /usr/share/common-licenses (copied here so that the example stands alone).
# The encoder is deterministic: running this again gives the same bytes
# (the test jmtool_example_reproducible checks it).
#
#   examples/make-sample.sh [JMTOOL]     (default: build/tools/jmtool)
set -eu
cd "$(dirname "$0")"
JMTOOL=${1:-../build/tools/jmtool}
"$JMTOOL" pack -f Apache-2.0 Apache-2.0.cnt
"$JMTOOL" info Apache-2.0.cnt
