#!/usr/bin/env bash
# The table of outputs and inputs that must never cost the user a file, run
# through the native library or through the real DLL under Wine. Each row
# checks the result, the box, and what is left on disk: the input, the
# output, and that no temporary file stays behind.
#
#   file_safety.sh native WORK JMCALL LIB
#   file_safety.sh wine WORK WINE_RUN PREFIX JMHOST DLL
#
# WORK is made afresh and removed at the end. Rows that need root (device
# nodes made with mknod in WORK, small tmpfs mounts in WORK) are skipped with
# a message for other users; every mount is unmounted on any exit. Rows for
# POSIX file kinds and processes (FIFOs, an input shortened by another
# process) run natively only.
set -u
system=$1 work=$2
case $system in
  native)
    tool=$3 lib=$4
    call() { "$tool" run "$lib" "$1" "$2"; }
    sample() { "$tool" sample "$@"; }
    ;;
  wine)
    wine_run=$3 prefix=$4 host=$5 dll=$6
    call() { sh "$wine_run" "$prefix" "$host" run "$dll" "$1" "$2"; }
    sample() { sh "$wine_run" "$prefix" "$host" sample "$@"; }
    ;;
  *) echo "usage: file_safety.sh native|wine WORK ..." >&2; exit 2 ;;
esac

mounts=()
helpers=()
cleanup() {
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

rm -rf "$work"
mkdir -p "$work" || exit 1
work=$(cd "$work" && pwd)
cd "$work" || exit 1

as_root=no
[ "$(id -u)" = 0 ] && as_root=yes
failed=0
FAIL_TEXT="result=64 box=Fehler: 00000040"

# Row bookkeeping: `problem TEXT` records what is wrong with the current row,
# `finish ROW LINE` prints its verdict.
problems=""
problem() { problems="$problems; $*"; }
finish() {
  if [ -z "$problems" ]; then
    echo "ok $1 ($system): $2"
  else
    echo "FAIL $1 ($system): $2${problems}"
    failed=1
  fi
  problems=""
}
skip() { echo "skipped $1 ($system): $2"; }
expect_line() { [ "$1" = "$2" ] || problem "printed '$1', expected '$2'"; }
same_bytes() { cmp -s "$1" "$2" || problem "$3"; }
# `only_entries DIR NAMES...`: DIR holds exactly NAMES (no temporary left).
only_entries() {
  local dir=$1
  shift
  local got want
  got=$(cd "$dir" && LC_ALL=C ls -A | tr '\n' ' ')
  want=""
  [ $# = 0 ] || want=$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ')
  [ "$got" = "$want" ] || problem "$dir holds '$got', expected '$want'"
}
# `small_disk DIR KIB`: mounts a tmpfs of KIB KiB on DIR (root only).
small_disk() {
  mkdir -p "$1" && mount -t tmpfs -o "size=${2}k,mode=0755" tmpfs "$1" || return 1
  mounts+=("$1")
}
unmount() {
  umount "$1" || problem "cannot unmount $1"
  local kept=()
  for m in "${mounts[@]}"; do [ "$m" = "$1" ] || kept+=("$m"); done
  mounts=("${kept[@]}")
  rmdir "$1"
}
kib_pages() { echo $(( ($(stat -c %s "$1") + 4095) / 4096 * 4 )); }

# Containers: small.jm restores to 3167 bytes, medium.jm to more than 12 KiB
# from a container of a few KiB (it fits on the small disk, its output does not).
sample small.jm small.expected 3000 || { echo "cannot write the samples"; exit 1; }
sample medium.jm medium.expected 14000 || { echo "cannot write the samples"; exit 1; }
[ "$(stat -c %s medium.expected)" -gt 12288 ] || { echo "medium.expected is too short"; exit 1; }
cp small.jm small.orig

# ---- A device node as the output: its write fails, and it stays.
if [ $as_root = yes ] && mknod full c 1 7 2>/dev/null; then
  line=$(call "$work/small.jm" "$work/full")
  expect_line "$line" "$FAIL_TEXT"
  [ -c full ] || problem "the device node is gone"
  same_bytes small.jm small.orig "the input was changed"
  finish device_node_output "$line"
  rm -f full
else
  skip device_node_output "mknod needs root"
fi

# ---- A disk with 8 KiB free: a new output is removed, an old one is kept
# (left empty), no other file is left behind.
if [ $as_root = yes ] && small_disk disk 8; then
  line=$(call "$work/medium.jm" "$work/disk/out.bin")
  expect_line "$line" "$FAIL_TEXT"
  [ ! -e disk/out.bin ] || problem "the partial output is still there ($(stat -c %s disk/out.bin) bytes)"
  only_entries disk
  finish disk_full_new_output "$line"

  printf 'previous' > disk/out.bin
  line=$(call "$work/medium.jm" "$work/disk/out.bin")
  expect_line "$line" "$FAIL_TEXT"
  if [ ! -f disk/out.bin ]; then problem "the old output was removed"
  elif [ -s disk/out.bin ]; then problem "the old output holds $(stat -c %s disk/out.bin) bytes, expected 0"
  fi
  only_entries disk out.bin
  finish disk_full_old_output "$line"
  unmount disk
else
  skip disk_full_new_output "mounting a tmpfs needs root"
  skip disk_full_old_output "mounting a tmpfs needs root"
fi

# ---- The input as its own output, on a disk with 8 KiB free beside it:
# the same path, a hard link, a symbolic link. The container stays intact.
for how in same_path hard_link symbolic_link; do
  row=disk_full_input_is_output_$how
  if [ $as_root != yes ] || ! small_disk disk $(( $(kib_pages medium.jm) + 8 )); then
    skip $row "mounting a tmpfs needs root"
    continue
  fi
  cp medium.jm disk/in.jm
  out=in.jm
  case $how in
    hard_link) ln disk/in.jm disk/link.jm; out=link.jm ;;
    symbolic_link) ln -s in.jm disk/link.jm; out=link.jm ;;
  esac
  line=$(call "$work/disk/in.jm" "$work/disk/$out")
  expect_line "$line" "$FAIL_TEXT"
  same_bytes disk/in.jm medium.jm "the container was changed"
  if [ $how = symbolic_link ]; then
    [ "$(readlink disk/link.jm)" = in.jm ] || problem "the link was replaced"
  fi
  if [ $out = in.jm ]; then only_entries disk in.jm; else only_entries disk in.jm link.jm; fi
  finish $row "$line"
  unmount disk
done

# ---- The input as its own output with room enough, through links: the
# output path gets the output; a symbolic link stays a link, and the file it
# names is replaced; a hard link's other name keeps the container.
for how in hard_link symbolic_link; do
  mkdir links
  cp small.jm links/in.jm
  if [ $how = hard_link ]; then ln links/in.jm links/link.jm; else ln -s in.jm links/link.jm; fi
  line=$(call "$work/links/in.jm" "$work/links/link.jm")
  expect_line "$line" "result=0 box=none"
  same_bytes links/link.jm small.expected "the output differs from the expected one"
  if [ $how = hard_link ]; then
    same_bytes links/in.jm small.jm "the input's own name lost the container"
  else
    [ -L links/link.jm ] || problem "the link was replaced by a file"
  fi
  only_entries links in.jm link.jm
  finish input_is_output_${how}_with_room "$line"
  rm -rf links
done

# ---- An input of 4 GiB + its container's length (sparse): its low 32 bits
# alone would name a valid container.
cp small.jm huge.jm
size=$(stat -c %s small.jm)
if truncate -s $((4294967296 + size)) huge.jm 2>/dev/null; then
  line=$(call "$work/huge.jm" "$work/huge.out")
  expect_line "$line" "$FAIL_TEXT"
  [ ! -e huge.out ] || problem "an output was written"
  [ "$(stat -c %s huge.jm)" = $((4294967296 + size)) ] || problem "the input changed its length"
  cmp -s -n "$size" huge.jm small.jm || problem "the input was changed"
  finish input_of_4_gib "$line"
else
  skip input_of_4_gib "this file system holds no sparse file of 4 GiB"
fi
rm -f huge.jm huge.out

if [ $system = native ]; then
  # ---- A FIFO with no reader: 64 at once, and the FIFO stays.
  mkfifo fifo
  line=$(timeout 60 "$tool" run "$lib" "$work/small.jm" "$work/fifo")
  rc=$?
  [ $rc = 0 ] || problem "the call did not return (exit status $rc)"
  expect_line "$line" "$FAIL_TEXT"
  [ -p fifo ] || problem "the FIFO is gone"
  finish fifo_without_reader "$line"
  rm -f fifo

  # ---- A FIFO whose reader takes one read and exits: 64, no SIGPIPE, the
  # caller's signal settings as they were, the FIFO stays. The output is
  # far longer than a pipe holds.
  sample big.jm big.expected 4000000 || { echo "cannot write the samples"; exit 1; }
  mkfifo fifo
  head -c 1 <>fifo >/dev/null &
  reader=$!
  helpers+=($reader)
  for _ in $(seq 500); do
    [ "$(readlink /proc/$reader/fd/0 2>/dev/null)" = "$work/fifo" ] && break
    sleep 0.01
  done
  line=$(timeout 60 "$tool" run "$lib" "$work/big.jm" "$work/fifo")
  rc=$?
  [ $rc = 0 ] || problem "the call did not return (exit status $rc$([ $rc = 141 ] && echo ': SIGPIPE'))"
  expect_line "$line" "$FAIL_TEXT"
  [ -p fifo ] || problem "the FIFO is gone"
  wait $reader 2>/dev/null
  finish fifo_reader_exits "$line"
  rm -f fifo

  # ---- Another process, taking no lock, keeps cutting the container short
  # and writing it back while it is restored: every call returns a code (0
  # with the right output, or the code of what it found), never a signal.
  cp big.jm shrinking.jm
  "$tool" shrink "$work/shrinking.jm" 120 &
  shrinker=$!
  helpers+=($shrinker)
  seen=""
  for _ in $(seq 20); do
    rm -f shrinking.out
    line=$("$tool" run "$lib" "$work/shrinking.jm" "$work/shrinking.out")
    rc=$?
    [ $rc = 0 ] || { problem "a call ended with exit status $rc$([ $rc = 135 ] && echo ': SIGBUS')"; break; }
    case $line in
      "result=0 box=none") cmp -s shrinking.out big.expected || problem "a call gave 0 with a wrong output" ;;
      "result=2 box=Fehler: 00000002" | "result=8 box=Fehler: 00000008" | "result=32 box=Fehler: 00000020" | \
      "$FAIL_TEXT") [ ! -e shrinking.out ] || problem "a failed call left an output" ;;
      *) problem "a call printed '$line'" ;;
    esac
    case " $seen " in *" ${line%% *} "*) ;; *) seen="$seen ${line%% *}" ;; esac
  done
  kill $shrinker 2>/dev/null
  wait $shrinker 2>/dev/null
  finish input_shrinks_while_restored "20 calls, seen:$seen"
  rm -f shrinking.jm shrinking.out
fi

[ $failed = 0 ] && echo "all rows passed ($system)"
exit $failed
