#!/usr/bin/env bash
# jmtool run as a user runs it: round trips through containers and raw
# streams, agreement with the shared library's GetUncompressedData, the
# refusals, corrupt containers, and no output left behind after a failure.
#
#   jmtool_test.sh JMTOOL HELPER WORKDIR [GROUP]
#
# HELPER is jmtool_test_helper (restore through libjmextract.so, noise).
# GROUP runs one group of checks: roundtrip, raw, header, refusal, corrupt,
# outputs, races, inputs, habits, progress, threads; all of them without it.
set -u
JMTOOL=$(realpath "$1")
HELPER=$(realpath "$2")
WORK=$3
GROUP=${4:-all}
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run EXPECTED_STATUS CMD...: runs CMD with stderr in ./stderr.txt.
run() {
  local want=$1
  shift
  "$@" >stdout.txt 2>stderr.txt
  local got=$?
  [ "$got" -eq "$want" ] || fail "'$*' exited $got, expected $want: $(cat stderr.txt)"
}

# expect_message TEXT: the last command's stderr holds TEXT.
expect_message() {
  grep -qF -- "$1" stderr.txt || fail "message '$1' not in: $(cat stderr.txt)"
}

# no_leftovers NAME: neither NAME nor any temporary file is in the folder.
no_leftovers() {
  [ ! -e "$1" ] || fail "$1 was left behind"
  ! ls -a | grep -q '\.tmp$' || fail "temporary file left behind: $(ls -a | grep '\.tmp$')"
}

# A header file: SIZE bytes of 0x5A, with optional WORD=OFFSET:HEX patches
# (little-endian 32-bit words).
make_header() {
  local out=$1 size=$2
  shift 2
  head -c "$size" /dev/zero | tr '\0' 'Z' >"$out"
  local patch off hex
  for patch in "$@"; do
    off=${patch%%:*}
    hex=${patch#*:}
    printf "\\x${hex:6:2}\\x${hex:4:2}\\x${hex:2:2}\\x${hex:0:2}" |
      dd of="$out" bs=1 seek="$off" conv=notrunc status=none
  done
}

# The file the library writes for CONTAINER whose header is HEADER_LEN bytes
# and payload PAYLOAD: the header with bytes 122-125 zero, then the payload
# less its last byte.
expected_image() {
  local container=$1 header_len=$2 payload=$3 out=$4
  local n
  n=$(stat -c %s "$payload")
  {
    head -c 122 "$container"
    head -c 4 /dev/zero
    head -c "$header_len" "$container" | tail -c +127
    if [ "$n" -gt 0 ]; then head -c $((n - 1)) "$payload"; fi
  } >"$out"
  if [ "$n" -eq 0 ]; then truncate -s $((header_len - 1)) "$out"; fi
}

# Payloads made here: empty, one byte, text, repetitive, and noise that the
# encoder cannot shrink.
make_payloads() {
  : >empty.bin
  printf 'x' >one.bin
  for i in $(seq 1 400); do echo "line $i: the quick brown fox jumps over the lazy dog"; done >text.bin
  head -c 5000 /dev/zero >zeros.bin
  "$HELPER" noise 100000 7 noise.bin
}
PAYLOADS="empty.bin one.bin text.bin zeros.bin noise.bin"

group_roundtrip() {
  make_payloads
  local p form flag hl n
  for p in $PAYLOADS; do
    for form in basic extended; do
      flag=""
      hl=128
      if [ $form = extended ]; then flag=--extended; hl=168; fi
      n=$(stat -c %s "$p")
      run 0 "$JMTOOL" pack $flag "$p" "$p.$form.cnt"
      run 0 "$JMTOOL" info --json "$p.$form.cnt"
      "$JMTOOL" info --json "$p.$form.cnt" >info.json
      grep -qF "\"form\": \"$form\", \"header_length\": $hl, \"uncompressed_size\": $n," info.json ||
        fail "info of $p.$form.cnt: $(cat info.json)"
      grep -qF '"valid": true, "code": 0' info.json || fail "info says invalid: $(cat info.json)"
      run 0 "$JMTOOL" restore "$p.$form.cnt" "$p.$form.img"
      expected_image "$p.$form.cnt" $hl "$p" expected.img
      cmp -s "$p.$form.img" expected.img || fail "restore of $p.$form.cnt is not header + payload less its last byte"
      [ "$("$HELPER" restore "$p.$form.cnt" "$p.$form.lib" 2>/dev/null)" = 0 ] ||
        fail "GetUncompressedData refused $p.$form.cnt"
      cmp -s "$p.$form.img" "$p.$form.lib" || fail "restore and GetUncompressedData differ on $p.$form.cnt"
      run 0 "$JMTOOL" unpack "$p.$form.cnt" "$p.$form.payload"
      cmp -s "$p.$form.payload" "$p" || fail "unpack of $p.$form.cnt differs from $p"
    done
  done
  # The better parse: a container no larger, restored to the same bytes.
  run 0 "$JMTOOL" pack --best text.bin best.cnt
  [ "$(stat -c %s best.cnt)" -le "$(stat -c %s text.bin.basic.cnt)" ] || fail "pack --best made a larger container"
  run 0 "$JMTOOL" unpack best.cnt best.payload
  cmp -s best.payload text.bin || fail "unpack of a pack --best container"
  # --payload, once an option, is accepted and changes nothing.
  run 0 "$JMTOOL" unpack --payload best.cnt best.payload2
  cmp -s best.payload2 text.bin || fail "unpack --payload of a pack --best container"
  # Standard input and output, and -f over an existing file.
  run 0 sh -c "\"$JMTOOL\" pack - - <text.bin >piped.cnt"
  cmp -s piped.cnt text.bin.basic.cnt || fail "pack - - differs from pack by name"
  run 0 sh -c "\"$JMTOOL\" restore - - <piped.cnt >piped.img"
  cmp -s piped.img text.bin.basic.img || fail "restore - - differs from restore by name"
  run 0 sh -c "\"$JMTOOL\" unpack - - <piped.cnt >piped.payload"
  cmp -s piped.payload text.bin || fail "unpack - - differs from the payload"
  run 0 "$JMTOOL" pack -f noise.bin text.bin.basic.cnt
  run 0 "$JMTOOL" unpack -f text.bin.basic.cnt text.bin.basic.payload
  cmp -s text.bin.basic.payload noise.bin || fail "pack -f did not replace the output"
  # The loader's header fields survive, bytes 122-125 excepted.
  make_header host.hdr 168 118:87654321 122:DEADBEEF 54:00000000 156:00000000 160:00000000 164:00000000
  run 0 "$JMTOOL" pack --extended --header host.hdr text.bin host.cnt
  cmp -s <(head -c 168 host.cnt) host.hdr || fail "--header bytes not copied into the container"
  run 0 "$JMTOOL" restore host.cnt host.img
  expected_image host.cnt 168 text.bin expected.img
  cmp -s host.img expected.img || fail "restore of a container with a host header"
}

group_raw() {
  make_payloads
  local p v flag n
  for p in $PAYLOADS; do
    n=$(stat -c %s "$p")
    for v in jm ds; do
      flag=""
      [ $v = ds ] && flag=--ds
      run 0 "$JMTOOL" compress $flag "$p" "$p.$v"
      run 0 "$JMTOOL" decompress $flag "$p.$v" "$p.$v.out"
      cmp -s "$p.$v.out" "$p" || fail "decompress $flag of $p.$v (size found from the stream)"
      run 0 "$JMTOOL" decompress $flag --size "$n" "$p.$v" "$p.$v.sized"
      cmp -s "$p.$v.sized" "$p" || fail "decompress $flag --size $n of $p.$v"
      run 0 "$JMTOOL" compress --best $flag "$p" "$p.$v.best"
      [ "$(stat -c %s "$p.$v.best")" -le "$(stat -c %s "$p.$v")" ] || fail "compress --best $flag of $p is larger"
      run 0 "$JMTOOL" decompress $flag "$p.$v.best" "$p.$v.best.out"
      cmp -s "$p.$v.best.out" "$p" || fail "decompress $flag of $p.$v.best"
    done
  done
  # Pipes.
  run 0 sh -c "\"$JMTOOL\" compress --ds - - <text.bin | \"$JMTOOL\" decompress --ds - - >piped.out"
  cmp -s piped.out text.bin || fail "compress | decompress through pipes"
  # A size that no end marker reaches exactly, a size past the stream.
  run 8 "$JMTOOL" decompress --size 1000 text.bin.jm short.out
  expect_message "size mismatch"
  no_leftovers short.out
  run 32 "$JMTOOL" decompress --size 30000 text.bin.jm long.out
  no_leftovers long.out
  # A size at a block end stops there.
  run 0 "$JMTOOL" decompress --size 1024 text.bin.jm block.out
  cmp -s block.out <(head -c 1024 text.bin) || fail "decompress --size 1024 is not the first two blocks"
  # Trailing bytes: no end marker followed only by zero fill.
  { cat text.bin.jm; printf '\377'; } >trailing.jm
  run 32 "$JMTOOL" decompress trailing.jm trailing.out
  expect_message "no end marker followed only by the zero fill"
  no_leftovers trailing.out
  # The other variant's stream.
  run 32 "$JMTOOL" decompress text.bin.ds wrong.out
  expect_message "this is a DS stream; add --ds"
  no_leftovers wrong.out
}

group_header() {
  make_payloads
  # --header refusals: wrong length, selector against the form, nonzero
  # words of the extended form.
  local good="118:87654321"
  local cases=(
    "100||is 100 bytes"
    "168||is 168 bytes; the basic form's header is 128 bytes (add --extended for 168)"
    "128|--extended|is 128 bytes; the extended form's header is 168 bytes"
    "128 118:87654321||the extended form's selector"
    "168 118:12345678|--extended|word at byte 118 is 0x12345678"
    "168 $good 54:00000001|--extended|extended form: word at byte 54 is not zero"
    "168 $good 54:00000000 156:00000100|--extended|extended form: word at byte 156 is not zero"
    "168 $good 54:00000000 156:00000000 160:FF000000|--extended|extended form: word at byte 160 is not zero"
    "168 $good 54:00000000 156:00000000 160:00000000 164:00000001|--extended|extended form: word at byte 164 is not zero"
  )
  local c words flag message
  for c in "${cases[@]}"; do
    IFS='|' read -r words flag message <<<"$c"
    # shellcheck disable=SC2086
    make_header bad.hdr $words
    run 2 "$JMTOOL" pack $flag --header bad.hdr text.bin refused.cnt
    expect_message "jmtool: bad.hdr: bad header ("
    expect_message "$message"
    expect_message "[code 2]"
    no_leftovers refused.cnt
  done
  # A basic header may hold anything outside the selector, byte 54 included.
  make_header basic.hdr 128 54:FFFFFFFF
  run 0 "$JMTOOL" pack --header basic.hdr text.bin basic.cnt
  run 0 "$JMTOOL" unpack basic.cnt basic.payload
  cmp -s basic.payload text.bin || fail "payload of a container with a basic host header"
}

group_refusal() {
  make_payloads
  echo keep >existing
  local cmd
  for cmd in "pack text.bin" "compress text.bin" "decompress text.bin.jm" "unpack text.cnt" \
             "restore text.cnt"; do
    "$JMTOOL" pack text.bin text.cnt 2>/dev/null
    "$JMTOOL" compress text.bin text.bin.jm 2>/dev/null
    # shellcheck disable=SC2086
    run 64 "$JMTOOL" $cmd existing
    expect_message "jmtool: existing: already exists (use -f to overwrite it) [code 64]"
    [ "$(cat existing)" = keep ] || fail "$cmd overwrote an existing file without -f"
  done
  run 64 "$JMTOOL" pack missing.bin out.cnt
  expect_message "jmtool: missing.bin: cannot open"
  no_leftovers out.cnt
  run 1 "$JMTOOL" pack --bogus text.bin out.cnt
  expect_message "unknown option '--bogus'"
  run 1 "$JMTOOL" unpack text.bin
  expect_message "has no .cnt suffix to drop"
  run 1 "$JMTOOL" decompress --size 12x text.bin.jm out
  # The encoder's tables cannot be made: out of memory, not a decode error.
  if [ -n "${JM_FAILING_NEW:-}" ]; then
    for cmd in "compress -T 1 text.bin oom.jm" "compress -T 4 --ds text.bin oom.jm" "pack --best text.bin oom.jm"; do
      # shellcheck disable=SC2086
      LD_PRELOAD=$JM_FAILING_NEW "$JMTOOL" $cmd >stdout.txt 2>stderr.txt
      status=$?
      if ! grep -q "failing_new: refused" stderr.txt; then
        echo "skipped: the codec's heap cannot be made to run out in this build ($cmd exited $status)"
        break
      fi
      [ $status -eq 4 ] || fail "$cmd with no room for the encoder's tables exited $status"
      expect_message "out of memory (no room for the encoder's tables) [code 4]"
      no_leftovers oom.jm
    done
  else
    echo "skipped: JM_FAILING_NEW not set, so the codec's heap cannot be made to run out"
  fi
  run 0 "$JMTOOL" --help
  run 0 "$JMTOOL" --version
  local sub
  run 1 "$JMTOOL" restore --payload text.cnt out.img
  expect_message "unknown option '--payload'"
  for sub in pack unpack restore info compress decompress; do
    "$JMTOOL" "$sub" --help >help.txt 2>&1 || fail "$sub --help failed"
    grep -q "^Usage: jmtool $sub" help.txt || fail "$sub --help: $(head -1 help.txt)"
  done
}

# patch_word FILE OFFSET HEX: writes a little-endian word into a copy.
patch_word() {
  printf "\\x${3:6:2}\\x${3:4:2}\\x${3:2:2}\\x${3:0:2}" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

group_corrupt() {
  make_payloads
  "$JMTOOL" pack text.bin good.cnt
  "$JMTOOL" pack --extended text.bin ext.cnt
  local size
  size=$(stat -c %s good.cnt)
  # name|how it is made|exit code|message
  local cases=(
    "marker|cp good.cnt c; patch_word c 128 ABCDEF02|2|bad header (basic form: no block marker at byte 128"
    "word156|cp ext.cnt c; patch_word c 156 00000001|2|bad header (extended form: word at byte 156 is not zero) [code 2]"
    "short|head -c 140 good.cnt >c|2|bad header (basic form: the file is 140 bytes; a container has at least 148)"
    "checksum|cp good.cnt c; patch_word c 136 00000001|16|checksum mismatch"
    "truncated|head -c $((size - 40)) good.cnt >c|32|decode error"
    "notjm|cp good.cnt c; patch_word c 148 01005344|32|decode error (the stream does not start with \"JM\")"
    "toolarge|cp good.cnt c; patch_word c 132 00008000|32|decode error"
    "smaller|cp good.cnt c; patch_word c 132 00000300|8|size mismatch"
    "overflow|cp good.cnt c; patch_word c 132 FFFFFFF0|4|out of memory"
    "empty|: >c|64|file access error"
  )
  local c name make code message lib
  for c in "${cases[@]}"; do
    IFS='|' read -r name make code message <<<"$c"
    rm -f c
    eval "$make"
    run "$code" "$JMTOOL" restore c out.img
    expect_message "jmtool: c: $message"
    no_leftovers out.img
    run "$code" "$JMTOOL" unpack c out.bin
    no_leftovers out.bin
    run "$code" "$JMTOOL" info c
    grep -qF "valid:              no: " <("$JMTOOL" info c 2>/dev/null) || fail "info of $name does not say invalid"
    lib=$("$HELPER" restore c lib.out 2>/dev/null)
    [ "$lib" = "$code" ] || fail "$name: GetUncompressedData returned $lib, jmtool exited $code"
  done
  run 64 "$JMTOOL" restore missing.cnt out.img
  expect_message "jmtool: missing.cnt: cannot open (No such file or directory) [code 64]"
  no_leftovers out.img
}

# table ROW...: each row is "STATUS|COMMAND ?? CHECK". COMMAND runs through
# eval with stdout in stdout.txt and stderr in stderr.txt and must exit
# STATUS; CHECK (eval'd after it, may be left out) must succeed. Every row
# ends with no temporary file left in the folder.
table() {
  local row want cmd check got rest
  for row in "$@"; do
    want=${row%%|*}
    rest=${row#*|}
    cmd=${rest%%" ?? "*}
    check=""
    [ "$cmd" = "$rest" ] || check=${rest#*" ?? "}
    eval "$cmd" >stdout.txt 2>stderr.txt
    got=$?
    [ "$got" -eq "$want" ] || fail "'$cmd' exited $got, expected $want: $(head -c 400 stderr.txt)"
    if [ -n "$check" ] && ! eval "$check"; then fail "'$cmd': check '$check' failed: $(head -c 400 stderr.txt)"; fi
    ! ls -a | grep -q '\.tmp$' || fail "'$cmd' left a temporary file: $(ls -a | grep '\.tmp$')"
  done
}

# What the outputs of every kind become: written in place (device, FIFO),
# followed (symbolic link), refused (directory), kept (mode, owner).
group_outputs() {
  make_payloads
  "$JMTOOL" compress text.bin t.jm
  local J=$JMTOOL
  mkdir dir
  echo old >real.out
  ln -s real.out link.out
  ln -s gone.out dangling.out
  ln -s loop.out loop.out
  mkfifo fifo.out
  echo keep >private.out
  chmod 600 private.out
  table \
    "0|\"$J\" decompress -f t.jm link.out ?? [ -L link.out ] && cmp -s real.out text.bin" \
    "64|\"$J\" decompress t.jm link.out ?? [ -L link.out ] && expect_message 'already exists'" \
    "64|\"$J\" decompress t.jm dangling.out ?? [ -L dangling.out ] && [ ! -e gone.out ] && expect_message 'symbolic link to a missing file'" \
    "0|\"$J\" decompress -f t.jm dangling.out ?? [ -L dangling.out ] && cmp -s gone.out text.bin" \
    "64|\"$J\" decompress -f t.jm loop.out ?? [ -L loop.out ] && expect_message 'too many levels of symbolic links'" \
    "64|\"$J\" decompress -f t.jm dir ?? [ -d dir ] && expect_message 'is a directory'" \
    "64|\"$J\" decompress -f t.jm dir/ ?? [ -d dir ] && expect_message 'is a directory'" \
    "0|\"$J\" decompress t.jm fifo.out & cat fifo.out >fifo.got; wait \$! ?? [ -p fifo.out ] && cmp -s fifo.got text.bin" \
    "0|\"$J\" decompress -f t.jm private.out ?? [ \"\$(stat -c %a private.out)\" = 600 ] && cmp -s private.out text.bin" \
    "0|(umask 077; \"$J\" decompress t.jm new077.out) ?? [ \"\$(stat -c %a new077.out)\" = 600 ]" \
    "0|(umask 022; \"$J\" decompress t.jm new022.out) ?? [ \"\$(stat -c %a new022.out)\" = 644 ]" \
    "0|\"$J\" decompress t.jm $(printf 'n%.0s' $(seq 250)).out ?? cmp -s $(printf 'n%.0s' $(seq 250)).out text.bin"

  # Devices: nodes made here, never the real /dev entries.
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: device nodes and owners need root"
    return
  fi
  mknod null c 1 3
  mknod full c 1 7
  echo mine >owned.out
  chown 4321:4321 owned.out
  chmod 640 owned.out
  table \
    "0|\"$J\" decompress t.jm null ?? [ -c null ]" \
    "0|\"$J\" decompress -f t.jm null ?? [ -c null ]" \
    "0|\"$J\" pack text.bin null ?? [ -c null ]" \
    "0|\"$J\" pack text.bin t.cnt; \"$J\" restore t.cnt null ?? [ -c null ]" \
    "64|\"$J\" decompress t.jm full ?? [ -c full ] && expect_message 'full: cannot write (No space left on device)'" \
    "64|\"$J\" info t.jm >full ?? [ -c full ] && expect_message 'standard output: cannot write'" \
    "0|\"$J\" decompress -f t.jm owned.out ?? [ \"\$(stat -c %u:%g:%a owned.out)\" = 4321:4321:640 ]"

  # Links in sticky world-writable folders, followed only as the kernel
  # would follow them: the link belongs to the caller or to the folder's
  # owner. A link planted by another user leaves its target alone.
  mkdir -m 1777 shared theirs open
  chown 4321 theirs
  chmod 0777 open
  echo precious >victim
  ln -s ../victim shared/planted.out
  ln -s ../victim shared/mine.out
  ln -s planted.out shared/hop.out
  ln -s ../victim theirs/owner.out
  ln -s ../victim open/planted.out
  chown -h 4321 shared/planted.out theirs/owner.out open/planted.out
  local refused="is in a sticky world-writable folder and belongs to neither you nor the folder's owner"
  table \
    "64|\"$J\" decompress -f t.jm shared/planted.out ?? [ -L shared/planted.out ] && [ \"\$(cat victim)\" = precious ] && expect_message \"$refused\"" \
    "64|\"$J\" decompress -f t.jm shared/hop.out ?? [ \"\$(cat victim)\" = precious ] && expect_message 'the symbolic link shared/planted.out is in'" \
    "64|\"$J\" pack -f text.bin shared/planted.out ?? [ \"\$(cat victim)\" = precious ]" \
    "0|\"$J\" decompress -f t.jm shared/mine.out ?? [ -L shared/mine.out ] && cmp -s victim text.bin" \
    "0|echo precious >victim; \"$J\" decompress -f t.jm theirs/owner.out ?? cmp -s victim text.bin" \
    "0|echo precious >victim; \"$J\" decompress -f t.jm open/planted.out ?? cmp -s victim text.bin"
}

# feed FILE FIFO: writes FILE into FIFO for the jmtool waiting there (not
# forever, should it have gone).
feed() {
  timeout 60 sh -c 'cat "$1" >"$2"' sh "$1" "$2" || fail "nobody read $2"
}

# started_temp: waits until a temporary file exists in the folder (jmtool
# creates it before it opens its input, which here is a FIFO that nobody
# writes yet, so it waits there) and prints its name.
started_temp() {
  local i
  for i in $(seq 1 200); do
    ls -a | grep '\.tmp$' && return 0
    sleep 0.05
  done
  return 1
}

# The window between creating the output and committing it, held open by an
# input FIFO that the test feeds when it has done its part.
group_races() {
  make_payloads
  local pid temp status
  # A link swapped in for the temporary file: its target stays untouched
  # (as root too), and nothing is made of the swapped name.
  echo precious >victim
  mkfifo in.fifo
  "$JMTOOL" pack text.bin good.cnt
  local c cmd feed
  for c in "pack in.fifo out.cnt|text.bin" "unpack in.fifo out.cnt|good.cnt" "restore in.fifo out.cnt|good.cnt"; do
    IFS='|' read -r cmd feed <<<"$c"
    # shellcheck disable=SC2086
    "$JMTOOL" $cmd 2>stderr.txt &
    pid=$!
    temp=$(started_temp) || fail "no temporary file appeared"
    rm -f "$temp"
    ln -s victim "$temp"
    feed "$feed" in.fifo
    { wait $pid; } 2>/dev/null
    status=$?
    [ $status -eq 64 ] || fail "$cmd over a swapped temporary file exited $status"
    [ "$(cat victim)" = precious ] || fail "$cmd: the swapped-in link's target was overwritten"
    [ ! -e out.cnt ] || fail "$cmd: out.cnt was made from a swapped temporary file"
    expect_message "was replaced by something else"
    rm -f "$temp"
  done

  # An output that appears meanwhile is not replaced without -f.
  "$JMTOOL" pack in.fifo late.cnt 2>stderr.txt &
  pid=$!
  started_temp >/dev/null || fail "no temporary file appeared"
  echo theirs >late.cnt
  feed text.bin in.fifo
  { wait $pid; } 2>/dev/null
  status=$?
  [ $status -eq 64 ] || fail "pack over an output that appeared exited $status"
  [ "$(cat late.cnt)" = theirs ] || fail "an output that appeared meanwhile was replaced"
  expect_message "appeared while jmtool was working"
  no_leftovers nothing
  # ...and is with -f.
  "$JMTOOL" pack -f in.fifo late.cnt &
  pid=$!
  started_temp >/dev/null || fail "no temporary file appeared"
  feed text.bin in.fifo
  wait $pid || fail "pack -f exited $?"
  "$JMTOOL" unpack late.cnt late.bin && cmp -s late.bin text.bin || fail "pack -f did not write late.cnt"

  # Every signal that ends the process by default: the temporary file goes
  # first, and the process still ends by that signal (SIGINT is ignored in
  # a background job of a script, and stays so: below). No core files.
  local sig
  for sig in HUP TERM QUIT XCPU XFSZ USR1 USR2 ALRM VTALRM PROF IO PWR SYS ABRT RTMIN RTMIN+3 RTMAX; do
    (ulimit -c 0; exec "$JMTOOL" pack in.fifo killed.cnt 2>/dev/null) &
    pid=$!
    started_temp >/dev/null || fail "no temporary file appeared"
    kill -s $sig $pid
    { wait $pid; } 2>/dev/null
    status=$?
    [ $status -eq $((128 + $(kill -l $sig))) ] || fail "jmtool did not die of SIG$sig (status $status)"
    no_leftovers killed.cnt
  done
  # A file size limit reached while writing (SIGXFSZ from the kernel).
  for cmd in "pack noise.bin capped.cnt" "compress noise.bin capped.cnt"; do
    # shellcheck disable=SC2086
    (ulimit -f 40 -c 0; exec "$JMTOOL" $cmd 2>/dev/null)
    status=$?
    [ $status -eq $((128 + $(kill -l XFSZ))) ] || fail "$cmd past ulimit -f exited $status"
    no_leftovers capped.cnt
  done

  # An ignored SIGINT (a background job of a script) stays ignored.
  (
    trap '' INT
    "$JMTOOL" pack in.fifo ignored.cnt &
    pid=$!
    started_temp >/dev/null || echo "FAIL: no temporary file appeared"
    kill -s INT $pid
    sleep 0.2
    timeout 60 sh -c 'cat text.bin >in.fifo'
    wait $pid || echo "FAIL: an inherited ignored SIGINT ended jmtool ($?)"
  )
  [ -s ignored.cnt ] || fail "pack with SIGINT ignored did not finish"

  # SIGPIPE: standard output closed early leaves nothing behind in the
  # temporary folder; with SIGPIPE ignored the failed write gives 64.
  "$JMTOOL" pack noise.bin n.cnt
  mkdir tmp
  TMPDIR=$PWD/tmp "$JMTOOL" restore n.cnt - | head -c 100 >/dev/null
  [ "${PIPESTATUS[0]}" -eq 141 ] || [ "${PIPESTATUS[0]}" -eq 0 ] || fail "restore into a closed pipe"
  [ -z "$(ls -A tmp)" ] || fail "restore to standard output left files in TMPDIR: $(ls -A tmp)"
  (trap '' PIPE; "$JMTOOL" unpack n.cnt - 2>stderr.txt | head -c 100 >/dev/null; echo "${PIPESTATUS[0]}" >status.txt)
  [ "$(cat status.txt)" = 64 ] || fail "unpack into a closed pipe with SIGPIPE ignored exited $(cat status.txt)"
  expect_message "standard output: cannot write"
  [ "$(grep -c "standard output: cannot write" stderr.txt)" -eq 1 ] || fail "the failed write was reported more than once"
}

# Inputs that are not regular files are read once, as streams; sizes are
# checked before reading.
group_inputs() {
  make_payloads
  local J=$JMTOOL
  "$J" pack text.bin good.cnt
  "$J" compress text.bin t.jm
  mkfifo c.fifo
  truncate -s $((4 * 1024 * 1024 * 1024 + 4948)) huge.cnt
  dd if=good.cnt of=huge.cnt conv=notrunc status=none
  truncate -s 4294967295 edge.cnt
  dd if=good.cnt of=edge.cnt conv=notrunc status=none
  truncate -s 1902269081 toolarge.bin
  # One byte past what a container with a basic header can say.
  truncate -s 4294967168 toobig.bin
  # Past what info reads whole: judged in pieces, blocks not counted.
  head -c 40000000 /dev/zero | "$J" pack - big.cnt
  head -c 100000 big.cnt >cut.cnt
  # Names as a file system may hold them: a newline and a byte that is not
  # UTF-8. The JSON line stays one valid line.
  local odd
  odd=$(printf 'odd\nname\377.cnt')
  cp good.cnt "$odd"
  table \
    "0|(cat good.cnt >c.fifo &); \"$J\" info c.fifo ?? grep -q 'valid:              yes' stdout.txt" \
    "0|(cat good.cnt >c.fifo &); \"$J\" unpack c.fifo fifo.payload ?? cmp -s fifo.payload text.bin" \
    "0|(cat t.jm >c.fifo &); \"$J\" decompress c.fifo fifo.out ?? cmp -s fifo.out text.bin" \
    "64|\"$J\" info huge.cnt ?? expect_message 'huge.cnt: is 4294967295 bytes (4 GiB - 1) or larger'" \
    "64|\"$J\" restore huge.cnt huge.img ?? [ ! -e huge.img ] && expect_message 'or larger'" \
    "64|\"$J\" unpack -t edge.cnt ?? expect_message 'edge.cnt: is 4294967295 bytes (4 GiB - 1) or larger'" \
    "64|\"$J\" restore -t edge.cnt ?? expect_message 'edge.cnt: is 4294967295 bytes (4 GiB - 1) or larger'" \
    "64|\"$J\" info edge.cnt ?? expect_message 'edge.cnt: is 4294967295 bytes'" \
    "0|\"$HELPER\" restore edge.cnt edge.img ?? [ \"\$(cat stdout.txt)\" = 64 ] && [ ! -e edge.img ]" \
    "1|\"$J\" pack toobig.bin toobig.cnt ?? [ ! -e toobig.cnt ] && expect_message 'at most 4294967167 bytes go into a container with a 128-byte header'" \
    "1|\"$J\" pack --extended toobig.bin toobig.cnt ?? [ ! -e toobig.cnt ] && expect_message 'at most 4294967127 bytes'" \
    "0|\"$J\" compress -v toolarge.bin && \"$J\" decompress -t -v toolarge.bin.jm ?? expect_message 'toolarge.bin.jm: ok (1902269081 bytes)'" \
    "0|\"$J\" info --json \"\$odd\" ?? [ \$(wc -l <stdout.txt) -eq 1 ] && grep -qF '\"file\": \"odd\\u000aname\\ufffd.cnt\"' stdout.txt" \
    "64|script -qec \"'$J' decompress - tty.out\" /dev/null </dev/null >tty.txt 2>&1 ?? [ ! -e tty.out ] && grep -q 'refusing to read compressed data from a terminal' tty.txt" \
    "64|script -qec \"'$J' info -\" /dev/null </dev/null >tty.txt 2>&1 ?? grep -q 'refusing to read compressed data from a terminal' tty.txt" \
    "0|script -qec \"'$J' info -f - <good.cnt\" /dev/null </dev/null >tty.txt 2>&1 ?? grep -q 'valid:              yes' tty.txt" \
    "0|\"$J\" info --json big.cnt ?? grep -qF '\"uncompressed_size\": 40000000,' stdout.txt && grep -qF '\"blocks\": null, \"valid\": true' stdout.txt" \
    "32|\"$J\" info cut.cnt ?? grep -q 'the stream is corrupt, or ends before its 40000000 bytes' stdout.txt" \
    "2|head -c 100000000 /dev/zero | \"$J\" info - ?? grep -q 'neither a container nor a raw' stdout.txt"
}

# The habits users bring: default names, standard streams, several files,
# --rm, --test, info on several files and on raw streams.
group_habits() {
  make_payloads
  local J=$JMTOOL
  cp text.bin a; cp zeros.bin b; cp noise.bin c
  "$J" pack text.bin good.cnt
  cp good.cnt good2.cnt
  head -c 140 good.cnt >bad.cnt
  "$J" compress text.bin t.jm
  "$J" compress --ds text.bin t.ds
  head -c 50 t.jm >broken.jm
  gzip -c text.bin >other.bin
  head -c 100 text.bin >short.bin
  local n
  n=$(stat -c %s text.bin)
  table \
    "0|\"$J\" compress a ?? cmp -s a.jm t.jm" \
    "0|\"$J\" compress --ds a ?? cmp -s a.ds t.ds" \
    "0|mv a a.orig; \"$J\" decompress a.jm ?? cmp -s a text.bin && [ -e a.jm ]" \
    "0|rm a; \"$J\" decompress --ds a.ds ?? cmp -s a text.bin" \
    "1|\"$J\" decompress a ?? expect_message 'a: has no .jm suffix to drop, so the output needs a name (give INPUT OUTPUT, or add --ds for a .ds stream)'" \
    "64|\"$J\" compress a ?? expect_message 'a.jm: already exists'" \
    "0|\"$J\" pack a ?? \"$J\" unpack a.cnt - | cmp -s - a" \
    "0|mv a a.keep; \"$J\" unpack a.cnt ?? cmp -s a a.keep" \
    "0|\"$J\" restore a.cnt ?? [ -e a.img ] && [ \$(stat -c %s a.img) -eq \$((128 + \$(stat -c %s a.keep) - 1)) ]" \
    "0|cp a.cnt plain; \"$J\" restore plain ?? cmp -s plain.img a.img" \
    "0|cp zeros.bin id1; cp noise.bin id2; \"$J\" pack --rm id1 && \"$J\" pack -m --rm id2 && \"$J\" unpack --rm -m id1.cnt id2.cnt ?? cmp -s id1 zeros.bin && cmp -s id2 noise.bin && [ ! -e id1.cnt ] && [ ! -e id2.cnt ]" \
    "1|\"$J\" unpack a.keep ?? expect_message 'has no .cnt suffix to drop'" \
    "1|\"$J\" unpack .cnt ?? expect_message 'has no .cnt suffix to drop'" \
    "0|cat text.bin | \"$J\" compress >piped.jm ?? cmp -s piped.jm t.jm" \
    "0|\"$J\" decompress <t.jm >piped.out ?? cmp -s piped.out text.bin" \
    "0|\"$J\" compress -c text.bin >stdout.jm ?? cmp -s stdout.jm t.jm && [ ! -e text.bin.jm ]" \
    "64|script -qec \"'$J' compress <text.bin\" /dev/null </dev/null >tty.txt 2>&1 ?? grep -q 'refusing to write binary data to a terminal' tty.txt" \
    "64|script -qec \"'$J' pack -c text.bin\" /dev/null </dev/null >tty.txt 2>&1 ?? grep -q 'refusing to write binary data to a terminal' tty.txt" \
    "0|script -qec \"'$J' compress -f -c text.bin\" /dev/null </dev/null >tty.txt 2>&1" \
    "0|script -qec \"'$J' decompress -c t.jm\" /dev/null </dev/null >tty.txt 2>&1 ?? grep -q 'line 400: the quick brown fox' tty.txt" \
    "0|script -qec \"'$J' decompress <t.jm\" /dev/null </dev/null >tty.txt 2>&1 ?? grep -q 'line 400: the quick brown fox' tty.txt" \
    "0|script -qec \"'$J' unpack -c good.cnt\" /dev/null </dev/null >tty.txt 2>&1 ?? grep -q 'line 399: the quick brown fox' tty.txt" \
    "0|\"$J\" decompress -c t.jm t.jm >two.out ?? cmp -s two.out <(cat text.bin text.bin)" \
    "1|\"$J\" compress -c text.bin zeros.bin >joined.jm ?? [ ! -s joined.jm ] && expect_message '-c takes one input here'" \
    "1|\"$J\" compress --ds -c -m text.bin zeros.bin >joined.jm ?? [ ! -s joined.jm ] && expect_message '-c takes one input here'" \
    "1|\"$J\" pack -c text.bin zeros.bin >joined.cnt ?? [ ! -s joined.cnt ] && expect_message '-c takes one input here'" \
    "1|\"$J\" compress a b c ?? expect_message 'too many names'" \
    "0|rm -f a a.jm; cp text.bin a; \"$J\" compress -m a b c ?? cmp -s a.jm t.jm && \"$J\" decompress -c b.jm | cmp -s - b && \"$J\" decompress -c c.jm | cmp -s - c" \
    "2|\"$J\" unpack -m good.cnt bad.cnt good2.cnt ?? cmp -s good text.bin && cmp -s good2 text.bin && [ ! -e bad ] && expect_message 'bad.cnt: bad header'" \
    "2|\"$J\" restore -m good.cnt bad.cnt good2.cnt ?? [ -e good.img ] && [ -e good2.img ] && [ ! -e bad.img ] && expect_message 'bad.cnt: bad header'" \
    "0|cp text.bin r1; cp zeros.bin r2; \"$J\" compress -m --rm r1 r2 ?? [ ! -e r1 ] && [ ! -e r2 ] && [ -e r1.jm ] && [ -e r2.jm ]" \
    "0|\"$J\" decompress -m --rm r1.jm r2.jm ?? cmp -s r1 text.bin && cmp -s r2 zeros.bin && [ ! -e r1.jm ] && [ ! -e r2.jm ]" \
    "0|\"$J\" compress -k r1 ?? [ -e r1 ] && [ -e r1.jm ]" \
    "32|cp broken.jm broken2.jm; \"$J\" decompress --rm broken2.jm ?? [ -e broken2.jm ] && [ ! -e broken2 ]" \
    "0|\"$J\" compress -c --rm b >b.out ?? [ -e b ]" \
    "0|\"$J\" compress -f --rm b b ?? [ -e b ]" \
    "0|\"$J\" decompress -t t.jm ?? [ ! -e t ] && [ ! -s stdout.txt ]" \
    "32|\"$J\" decompress -t broken.jm t.jm ?? [ ! -e broken ] && [ ! -e t ]" \
    "0|\"$J\" unpack -t good.cnt good2.cnt ?? [ ! -s stdout.txt ]" \
    "2|\"$J\" unpack -t bad.cnt ?? expect_message 'bad.cnt: bad header'" \
    "2|ls >before.txt; \"$J\" restore -t good.cnt bad.cnt ?? ls | cmp -s - before.txt && expect_message 'bad.cnt: bad header'" \
    "0|\"$J\" info t.jm ?? grep -qF 'kind:               a raw JM stream, $n bytes when decoded' stdout.txt" \
    "0|\"$J\" info --json t.ds ?? grep -qF '\"kind\": \"ds stream\", \"decoded_size\": $n, \"valid\": true' stdout.txt" \
    "32|\"$J\" info broken.jm ?? grep -qF 'a raw JM stream (no container)' stdout.txt" \
    "2|\"$J\" info good.cnt bad.cnt t.jm ?? [ \$(grep -c '^file:' stdout.txt) -eq 3 ] && grep -q 'the file is 140 bytes' stdout.txt" \
    "2|\"$J\" info --json good.cnt bad.cnt t.jm ?? [ \$(wc -l <stdout.txt) -eq 3 ]" \
    "2|\"$J\" info other.bin ?? grep -qx 'kind:               neither a container nor a raw JM or DS stream' stdout.txt && grep -q 'no block marker at byte 128' stdout.txt && ! grep -Eq 'size|ratio|^form' stdout.txt" \
    "2|\"$J\" info --json other.bin short.bin ?? [ \$(grep -c '\"kind\": \"unknown\", \"valid\": false, \"code\": 2' stdout.txt) -eq 2 ] && ! grep -Eq 'compressed_size|ratio|header_length' stdout.txt"
}

group_progress() {
  # Inputs over 64 MiB show a progress line, only on a terminal, not with -q.
  "$HELPER" noise $((65 << 20)) 3 big.bin
  script -qec "\"$JMTOOL\" compress big.bin big.jm" /dev/null >tty.txt 2>&1
  grep -q "compressing big.bin: 100%" tty.txt || fail "no progress line on a terminal: $(head -c 300 tty.txt)"
  grep -Eq "compressing big.bin: 100% \(65 of 65 MiB, [0-9.]+ MB/s, 0:00 left\)" tty.txt ||
    fail "the progress line shows no speed or time left: $(head -c 300 tty.txt)"
  script -qec "\"$JMTOOL\" decompress big.jm big.out" /dev/null >tty.txt 2>&1
  grep -q "decompressing big.jm: 100%" tty.txt || fail "no progress line for decompress: $(head -c 300 tty.txt)"
  cmp -s big.out big.bin || fail "decompress of the large stream"
  script -qec "\"$JMTOOL\" compress -q -f big.bin big.jm" /dev/null >tty.txt 2>&1
  [ ! -s tty.txt ] || fail "-q printed: $(head -c 300 tty.txt)"
  run 0 "$JMTOOL" compress -f big.bin big.jm
  [ ! -s stderr.txt ] || fail "progress printed to a non-terminal: $(head -c 300 stderr.txt)"
  rm -f big.bin big.jm big.out
}

# -T / --threads: every thread count gives the one-thread output, for pack
# and compress, both variants and the best parse, on an input of several
# chunks; a count that is not one is refused.
group_threads() {
  make_payloads
  local i flags n
  for i in $(seq 1 60); do cat text.bin; done >multi.bin
  "$HELPER" noise 1100000 9 noise1m.bin
  cat noise1m.bin >>multi.bin
  head -c 1200000 /dev/zero >>multi.bin
  cat text.bin >>multi.bin
  for flags in "" "--ds" "--best" "--ds --best"; do
    run 0 "$JMTOOL" compress $flags -T 1 multi.bin one.out
    for n in "-T 3" "--threads 0" "--threads=2" "-T4" "-qT 7" ""; do
      run 0 "$JMTOOL" compress -f $flags $n multi.bin many.out
      cmp -s many.out one.out || fail "compress $flags $n differs from -T 1"
    done
    # Read from a pipe in pieces: the same stream.
    "$JMTOOL" compress $flags -T 3 - - <multi.bin >piped.out
    cmp -s piped.out one.out || fail "compress $flags from a pipe differs from the file's"
    rm -f one.out many.out piped.out
  done
  run 1 "$JMTOOL" decompress -T 2 one.jm out
  expect_message "unknown option '-T'"
  for flags in "" "--best"; do
    run 0 "$JMTOOL" pack $flags -T 1 multi.bin one.cnt
    run 0 "$JMTOOL" pack $flags --threads 5 multi.bin many.cnt
    cmp -s many.cnt one.cnt || fail "pack $flags --threads 5 differs from -T 1"
    # From a pipe, the size unknown until the end: written into the
    # output's temporary file, or through an unnamed one to a pipe.
    run 0 "$JMTOOL" pack $flags -T 3 - piped.cnt <multi.bin
    cmp -s piped.cnt one.cnt || fail "pack $flags from a pipe to a file differs"
    "$JMTOOL" pack $flags - - <multi.bin | cat >spooled.cnt
    cmp -s spooled.cnt one.cnt || fail "pack $flags from a pipe to a pipe differs"
    rm -f one.cnt many.cnt piped.cnt spooled.cnt
  done
  for n in x -1 1025 "" 99999999999; do
    run 1 "$JMTOOL" compress --threads="$n" multi.bin bad.out
    expect_message "--threads wants a thread count from 0 to 1024"
    no_leftovers bad.out
  done
  run 1 "$JMTOOL" compress multi.bin bad.out -T
  expect_message "option '-T' needs a value"
}

for g in roundtrip raw header refusal corrupt outputs races inputs habits progress threads; do
  if [ "$GROUP" = all ] || [ "$GROUP" = $g ]; then
    mkdir -p "$g" && cd "$g" && "group_$g" && cd ..
  fi
done

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
