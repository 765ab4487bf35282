#!/usr/bin/env bash
# render-sounds over the real bank: one WAV per sound with a RIFF header and a stats line, a mix
# through the mixer, and the exit statuses (1 for an unknown name, 2 for a bad command line).
set -u
bin="$1"
assets="$2"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
fail=0
"$bin" --assets "$assets" "$out" >"$out/log" 2>&1 || { echo "render-sounds failed:"; cat "$out/log"; fail=1; }
for name in tap burst coin music; do
  [ "$(head -c 4 "$out/$name.wav" 2>/dev/null)" = "RIFF" ] || { echo "no $name.wav"; fail=1; }
  grep -q "^$name " "$out/log" || { echo "no stats line for $name"; cat "$out/log"; fail=1; }
done
"$bin" --assets "$assets" --mix burst+coin "$out" >"$out/mix.log" 2>&1 || { echo "the mix failed"; cat "$out/mix.log"; fail=1; }
[ -s "$out/burst+coin.wav" ] || { echo "no burst+coin.wav"; fail=1; }
"$bin" --assets "$assets" --mix burst+nothing "$out" >"$out/bad.log" 2>&1
[ $? -eq 1 ] && grep -q '"nothing"' "$out/bad.log" || { echo "an unknown name is not exit 1 naming it"; cat "$out/bad.log"; fail=1; }
"$bin" --bogus >/dev/null 2>&1
[ $? -eq 2 ] || { echo "a bad flag is not exit 2"; fail=1; }
exit $fail
