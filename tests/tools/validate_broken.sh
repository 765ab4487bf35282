#!/usr/bin/env bash
# Runs the validator over a fixture with known problems: exit status 1 and every problem listed.
set -u
tool=$1
root=$2
out=$("$tool" "$root")
status=$?
fail=0
if [ "$status" -ne 1 ]; then
  echo "expected exit status 1, got $status"
  fail=1
fi
expect() {
  if ! grep -qF -- "$1" <<<"$out"; then
    echo "missing from the report: $1"
    fail=1
  fi
}
expect 'scenes/Level.scene.json: object "Stage/Ghost", field "components[0]": unknown component type "NoSuchComponent"'
expect 'scenes/Level.scene.json: object "Stage/Twin", field "id": duplicate id "twin" (already used by "Stage")'
expect 'scenes/Level.scene.json: object "Stage/Missing", field "template": cannot place template "templates/Enemies/Gone"'
expect 'templates/Enemies/Gone.json: missing file'
expect 'templates/Enemies/Broken.json: invalid JSON at line 3'
expect 'templates/Enemies/Typo.json: object "Typo", field "postion": unknown object property "postion"'
expect 'data/Bad.json: field "type": unknown data asset type "NoSuchAsset"'
expect 'scenes/notes.json: a file under scenes/ must be named <Name>.scene.json'
expect 'problems'
# Each problem once, even when several files place the same broken template.
if [ "$(grep -c 'templates/Enemies/Broken.json' <<<"$out")" -ne 1 ]; then
  echo "the broken template should be reported once"
  fail=1
fi
if [ "$fail" -ne 0 ]; then
  echo "--- report ---"
  echo "$out"
fi
exit $fail
