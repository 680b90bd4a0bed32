# Installs the Debian packages that the build, the tests, the benchmarks and
# the Windows build need, when any is missing. Sourced by test.sh and demo.sh.
JM_APT_PACKAGES="build-essential cmake clang libclang-rt-14-dev googletest libgtest-dev
  libbenchmark-dev zlib1g-dev libdeflate-dev liblz4-dev libzstd-dev
  g++-mingw-w64-i686 wine wine32:i386 xvfb xauth time wamerican base-files pkg-config"

install_deps() {
  local missing=()
  local pkg
  for pkg in $JM_APT_PACKAGES; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
