#!/usr/bin/env bash
# The windowed program path end to end: --screenshot writes a PNG of the asked frame and exits 0;
# an unwritable screenshot path, or a run that ends before the asked frame, exits 1 with the
# reason; --headless with --screenshot is a flag error (2); the content prepared beside the
# opening window (below). Skips (77) when no display can be opened.
set -u
bin="$1"
assets="$2"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$bin" --mute --assets "$assets" --data-dir "$out/data" --width 200 --height 320 \
  --screenshot "$out/shot.png" --screenshot-frame 3 >"$out/log" 2>&1
status=$?
if grep -q "cannot open a display\|cannot create the window" "$out/log"; then echo "no display: skipped"; exit 77; fi
fail=0
if [ "$status" -ne 0 ]; then echo "screenshot run: exit $status"; cat "$out/log"; fail=1; fi
if [ "$(head -c 8 "$out/shot.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
  echo "no PNG written"; fail=1
fi
grep -q "(200 x 320)" "$out/log" || { echo "screenshot not at the window size"; cat "$out/log"; fail=1; }
grep -q "sound: off (--mute)" "$out/log" || { echo "--mute did not keep the sound off"; cat "$out/log"; fail=1; }
"$bin" --mute --assets "$assets" --data-dir "$out/data" --screenshot /nonexistent-dir/shot.png >"$out/log2" 2>&1
status=$?
if [ "$status" -ne 1 ]; then echo "unwritable screenshot: exit $status, expected 1"; fail=1; fi
grep -q "/nonexistent-dir/shot.png" "$out/log2" || { echo "the failing path is not named"; cat "$out/log2"; fail=1; }
"$bin" --mute --assets "$assets" --data-dir "$out/data" --frames 2 --screenshot "$out/late.png" --screenshot-frame 10 >"$out/log3" 2>&1
status=$?
if [ "$status" -ne 1 ] || [ -e "$out/late.png" ]; then echo "run ending before the screenshot frame: exit $status, expected 1"; fail=1; fi
grep -q "before frame 10" "$out/log3" || { echo "the missed screenshot is not reported"; cat "$out/log3"; fail=1; }
# Sound on, quitting after the first frame: the bank may still be rendering and the device still
# opening on their threads (SDL's dummy driver stands in for a device); the run ends cleanly.
SDL_AUDIODRIVER=dummy "$bin" --assets "$assets" --data-dir "$out/data" --width 200 --height 320 --frames 1 \
  >"$out/log4" 2>&1
status=$?
if [ "$status" -ne 0 ]; then echo "sound on, quitting at once: exit $status"; cat "$out/log4"; fail=1; fi
grep -q "start to first frame" "$out/log4" || { echo "no first frame with sound on"; cat "$out/log4"; fail=1; }
if grep -q "\[error\]" "$out/log4"; then echo "errors with sound on"; cat "$out/log4"; fail=1; fi
# The start scene is prepared on a thread of its own while the window opens. The first frame's
# line lists that work apart; a broken scene still ends a window run with its own message and
# status 1; and when no display answers, the run waits for that work to end (its log line is
# there) before it says so and exits 1, without an abort.
grep -q "start to first frame .*; beside: stores" "$out/log4" || { echo "no start-up work beside the window"; cat "$out/log4"; fail=1; }
mkdir -p "$out/broken"
cp -r "$assets"/. "$out/broken"/
echo '{"objects": [{"name": "Thing", "components": [{"type": "NoSuchComponent"}]}]}' >"$out/broken/scenes/Broken.scene.json"
"$bin" --mute --assets "$out/broken" --data-dir "$out/data" --scene Broken --frames 1 >"$out/log5" 2>&1
status=$?
if [ "$status" -ne 1 ]; then echo "broken scene in a window: exit $status, expected 1"; cat "$out/log5"; fail=1; fi
grep -q "NoSuchComponent" "$out/log5" || { echo "the broken scene is not named"; cat "$out/log5"; fail=1; }
n=500
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
DISPLAY=":$n" SDL_VIDEODRIVER=x11 "$bin" --mute --assets "$assets" --data-dir "$out/data" --frames 1 >"$out/log6" 2>&1
status=$?
if [ "$status" -ne 1 ]; then echo "no display: exit $status, expected 1"; cat "$out/log6"; fail=1; fi
grep -q "cannot open a display" "$out/log6" || { echo "no display: not said"; cat "$out/log6"; fail=1; }
grep -q "scene Start loaded" "$out/log6" || { echo "no display: the scene's preparation was not waited for"; cat "$out/log6"; fail=1; }
"$bin" --headless --screenshot "$out/x.png" >/dev/null 2>&1
status=$?
if [ "$status" -ne 2 ]; then echo "--headless --screenshot: exit $status, expected 2"; fail=1; fi
exit $fail
