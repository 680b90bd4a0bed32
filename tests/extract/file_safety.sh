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

# ---- A disk with 8 KiB free: a new output is not made, an old one keeps
# its content, no other file (no temporary) is left behind.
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
  elif [ "$(cat disk/out.bin)" != previous ]; then problem "the old output holds $(stat -c %s disk/out.bin) other bytes"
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

# Containers for the rows below: two that restore to different images of
# 2 MB and more, and one of 40 MB that takes a while.
sample race_a.jm race_a.expected 2000000 && sample race_b.jm race_b.expected 2100000 &&
  sample large.jm large.expected 40000000 || { echo "cannot write the samples"; exit 1; }
# `whole_or OUT OLD EXPECTED...`: OUT holds OLD (a word) or one EXPECTED file whole.
whole_or() {
  local out=$1 old=$2 e
  shift 2
  [ -f "$out" ] || { problem "$out is gone"; return; }
  [ -n "$old" ] && printf '%s' "$old" | cmp -s - "$out" && return
  for e in "$@"; do cmp -s "$out" "$e" && return; done
  problem "$out ($(stat -c %s "$out") bytes) is neither the old content nor a whole image"
}

# ---- Two restores of different containers racing to one output, 100
# rounds: after each the output is one whole image, and nothing else is left.
mkdir race
if [ $system = native ]; then
  line=$("$tool" race "$lib" "$work/race_a.jm" "$work/race_a.expected" "$work/race_b.jm" "$work/race_b.expected" \
    "$work/race/out.bin" 100 2>/dev/null)
  case $line in *" neither=0 failed=0") ;; *) problem "the rounds gave: $line" ;; esac
else
  line=$(sh "$wine_run" "$prefix" "$host" race "$dll" "$work/race_a.jm" "$work/race_a.expected" \
    "$work/race_b.jm" "$work/race_b.expected" "$work/race/out.bin" 100 | tr -d '\r')
  case $line in ok*) ;; *) problem "the host reported: $line" ;; esac
fi
only_entries race out.bin
finish racing_restores_to_one_output "$line"
rm -rf race

# ---- A restore ended by SIGKILL (Windows: TerminateProcess) at various
# moments: the output holds its old content or the whole image, never part
# of one (the hidden temporary may stay: it is removed here).
mkdir killed
seen=""
for ms in 20 60 100 140 180 220 260 300 400 600 900 1300 1800; do
  printf 'previous' >killed/out.bin
  if [ $system = native ]; then
    "$tool" run "$lib" "$work/large.jm" "$work/killed/out.bin" >/dev/null &
    victim=$!
    sleep "$(awk "BEGIN {print $ms / 1000}")"
    kill -9 $victim 2>/dev/null && how=killed || how=finished
    wait $victim 2>/dev/null
  else
    how=$(sh "$wine_run" "$prefix" "$host" killed "$dll" "$work/large.jm" "$work/killed/out.bin" "$ms" | tr -d '\r' |
      tail -n 1)
  fi
  whole_or killed/out.bin previous large.expected
  cmp -s killed/out.bin large.expected && how="$how/new" || how="$how/old"
  case " $seen " in *" $how "*) ;; *) seen="$seen $how" ;; esac
  find killed -name '.*' -type f -delete
done
only_entries killed out.bin
finish killed_mid_restore "seen:$seen"
rm -rf killed

# ---- A file size limit (ulimit -f) below the output's size: 64 and its
# box, no signal ends the host, nothing left, an old output kept. Natively
# only: under Wine the DLL cannot block SIGXFSZ, a Unix signal that Wine
# leaves at its default action.
if [ $system = native ]; then
  mkdir limited
  for old in new old; do
    [ $old = old ] && printf 'previous' >limited/out.bin
    line=$( (ulimit -f 16384 && call "$work/large.jm" "$work/limited/out.bin") 2>&1)
    expect_line "$line" "$FAIL_TEXT"
    if [ $old = old ]; then whole_or limited/out.bin previous; only_entries limited out.bin
    else only_entries limited; fi
    finish file_size_limit_${old}_output "$line"
  done
  rm -rf limited
else
  skip file_size_limit_new_output "Wine leaves SIGXFSZ at its default action"
  skip file_size_limit_old_output "Wine leaves SIGXFSZ at its default action"
fi

# ---- One container restored by 8 threads at once and by 8 processes at
# once: every call gives 0 and the whole image.
mkdir shared
if [ $system = native ]; then
  line=$("$tool" threads "$lib" "$work/medium.jm" "$work/shared/out" 8 50 2>&1 | sort | uniq -c | tr -s ' ' | tr '\n' ';')
  expect_line "$line" " 1 calls=400 failed=0;"
else
  line=$(sh "$wine_run" "$prefix" "$host" shared "$dll" "$work/medium.jm" "$work/medium.expected" \
    "$work/shared/out" 8 50 | tr -d '\r')
  case $line in ok*) ;; *) problem "the host reported: $line" ;; esac
fi
for i in 0 1 2 3 4 5 6 7; do [ ! -e shared/out.$i ] || same_bytes shared/out.$i medium.expected "out.$i differs"; done
finish eight_threads_one_container "$line"
rm -rf shared
mkdir shared
if [ $system = native ]; then
  for i in 0 1 2 3 4 5 6 7; do call "$work/large.jm" "$work/shared/out.$i" >shared/line.$i & done
  wait
  lines=$(cat shared/line.* | sort | uniq -c | tr -s ' ' | tr '\n' ';')
  rm -f shared/line.*
else
  lines=$(sh "$wine_run" "$prefix" "$host" processes "$dll" "$work/large.jm" "$work/shared/out" 8 | tr -d '\r' |
    sort | uniq -c | tr -s ' ' | tr '\n' ';')
fi
expect_line "$lines" " 8 result=0 box=none;"
for i in 0 1 2 3 4 5 6 7; do same_bytes shared/out.$i large.expected "out.$i differs"; done
finish eight_processes_one_container "$lines"
rm -rf shared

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

if [ $system = native ]; then
  # ---- As root, the input as its own output when it is a setuid file of
  # another user: the replaced file keeps owner, group and every bit. A
  # user who cannot give the file its owner back gets it without the setuid
  # and setgid bits.
  if [ $as_root = yes ] && command -v setpriv >/dev/null; then
    mkdir suid && chmod 0777 suid
    cp small.jm suid/in.jm && chown 4321:4321 suid/in.jm && chmod 4755 suid/in.jm
    line=$(call "$work/suid/in.jm" "$work/suid/in.jm")
    expect_line "$line" "result=0 box=none"
    same_bytes suid/in.jm small.expected "the output differs from the expected one"
    [ "$(stat -c '%u:%g %a' suid/in.jm)" = "4321:4321 4755" ] ||
      problem "the replaced file is $(stat -c '%u:%g %a' suid/in.jm), expected 4321:4321 4755"
    only_entries suid in.jm
    finish setuid_input_as_output_as_root "$line"

    cp small.jm suid/in.jm && chown 4321:4321 suid/in.jm && chmod 6777 suid/in.jm
    line=$(setpriv --reuid=4322 --regid=4322 --clear-groups "$tool" run "$lib" "$work/suid/in.jm" "$work/suid/in.jm")
    expect_line "$line" "result=0 box=none"
    same_bytes suid/in.jm small.expected "the output differs from the expected one"
    [ "$(stat -c '%u:%g %a' suid/in.jm)" = "4322:4322 777" ] ||
      problem "the replaced file is $(stat -c '%u:%g %a' suid/in.jm), expected 4322:4322 777"
    only_entries suid in.jm
    finish setuid_file_of_another_user_replaced "$line"
    rm -rf suid
  else
    skip setuid_input_as_output_as_root "needs root and setpriv"
    skip setuid_file_of_another_user_replaced "needs root and setpriv"
  fi
fi

[ $failed = 0 ] && echo "all rows passed ($system)"
exit $failed
