#!/usr/bin/env bash
# Paths the program is given that are not what they should be: --record never replaces what it
# did not write (a file that is not a recording, a link, a FIFO, a device, a folder), --replay
# and --services say what a path is at once (a FIFO must not hang the run), and one frame-time
# range holds for --frame-time and the recording reader. Each case checks the exit status, the
# message and that nothing at the path changed.
set -u
bin="$1"
assets="$2"
fail=0
dir=$(mktemp -d)
out="$dir/out"
trap 'rm -rf "$dir"' EXIT
run() { # run WANT ARGS...: the program under a time limit, its exit status checked
  local want="$1"; shift
  timeout 60 "$bin" --headless --frames 30 --seed 1 --assets "$assets" --data-dir "$dir/data" "$@" >"$out" 2>&1
  local got=$?
  if [ "$got" -ne "$want" ]; then echo "craftstrike $*: exit $got, expected $want"; head -20 "$out"; fail=1; fi
}
says() { grep -qF -- "$1" "$out" || { echo "expected '$1' in the output:"; head -20 "$out"; fail=1; }; }
same() { # same FILE TEXT: the file still holds exactly TEXT
  [ "$(cat "$1")" = "$2" ] || { echo "$1 was changed: $(head -c 200 "$1")"; fail=1; }
}

mkfifo "$dir/fifo"
mkdir "$dir/folder"
printf 'root:x:0:0:root:/root:/bin/bash\n' >"$dir/passwd"
ln -s "$dir/passwd" "$dir/link"
printf 'notes\n' >"$dir/notes.rec"

# --record: a new name is written; a recording is replaced; nothing else is.
run 0 --record "$dir/new.rec"
head -1 "$dir/new.rec" | grep -q '^craftstrike-recording 1$' || { echo "new.rec is not a recording"; fail=1; }
run 0 --record "$dir/new.rec"
for target in passwd notes.rec; do
  run 2 --record "$dir/$target"
  says "--record $dir/$target: exists and is not a recording (its first line does not say so); it is not replaced"
done
run 2 --record "$dir/link"
says "is a link"
same "$dir/passwd" 'root:x:0:0:root:/root:/bin/bash'
same "$dir/notes.rec" 'notes'
[ -L "$dir/link" ] || { echo "the link was replaced"; fail=1; }
run 2 --record "$dir/fifo"
says "is a FIFO (named pipe); --record writes only to a regular file or a new name"
[ -p "$dir/fifo" ] || { echo "the FIFO was replaced"; fail=1; }
run 2 --record /dev/null
says "is a device"
[ -c /dev/null ] || { echo "/dev/null is no longer a device"; fail=1; }
run 2 --record "$dir/folder"
says "is a folder"
run 2 --record "$dir/nowhere/x.rec"
says "its folder $dir/nowhere does not exist"
ls "$dir" | grep -q '\.part' && { echo "a temporary recording was left: $(ls "$dir")"; fail=1; }

# --replay and --services: what the path is, at once (the time limit catches a FIFO that hangs).
run 2 --replay "$dir/fifo"
says "is a FIFO (named pipe), not a recording file"
run 2 --replay "$dir/folder"
says "is a folder, not a recording file"
run 2 --replay /dev/zero
says "is a device, not a recording file"
run 1 --services "$dir/fifo"
says "'$dir/fifo' is a FIFO (named pipe)"
run 1 --services "$dir/folder"
says "'$dir/folder' is a folder"
run 1 --services /dev/zero
says "'/dev/zero' is a device"
run 1 --services "$dir/missing.json"
says "does not exist"

# A recording may not ask for more than an hour of frames.
printf 'craftstrike-recording 1\nseed 1\nend 5184000\n' >"$dir/long.rec"
run 2 --replay "$dir/long.rec"
says "bad frame number (0 to 216000)"
printf 'craftstrike-recording 1\nseed 1\nend 216000\n' >"$dir/hour.rec"
timeout 120 "$bin" --headless --assets "$assets" --replay "$dir/hour.rec" --frames 10 >"$out" 2>&1
[ $? -le 1 ] || { echo "an hour-long recording is not accepted"; head "$out"; fail=1; }

# One range for --frame-time and the reader: what is refused on replay is refused on record.
for t in 0.00005 1e-300 0 -1 2 nan; do
  run 2 --frame-time "$t" --record "$dir/ft.rec"
  says "bad value for --frame-time"
done
run 0 --frame-time 0.0001 --record "$dir/ft.rec"
run 0 --replay "$dir/ft.rec"
exit $fail
