# Installs the Debian packages that the build, the tests, the benchmarks,
# the Windows build and the s390x and aarch64 builds (clang with Debian's
# cross libraries, run under qemu-user) need, when any is missing. Sourced by test.sh and demo.sh.
JM_APT_PACKAGES="build-essential cmake clang libclang-rt-14-dev googletest libgtest-dev
  libbenchmark-dev zlib1g-dev libdeflate-dev liblz4-dev libzstd-dev zstd lz4
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 xvfb xauth time wamerican base-files
  pkg-config
  g++-multilib zlib1g-dev:i386 libdeflate-dev:i386 liblz4-dev:i386 libzstd-dev:i386
  lld llvm dpkg-dev file man-db groff-base python3 python3-pytest
  qemu-user binutils-s390x-linux-gnu libc6-dev-s390x-cross libstdc++-12-dev-s390x-cross
  binutils-aarch64-linux-gnu libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross"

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
  # Wait for another apt run (a parallel build's) instead of failing.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${missing[@]}"
}
